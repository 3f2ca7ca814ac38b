/*
 * Starts the archiver program on a finished log file: StartArchiver derives the program's path
 * from the running executable's folder and passes it to StartArchiverAt, which checks both paths
 * before running it.
 */
#include "storage/archiver_handoff.h"

#include <vector>

#include "utility/file_util.h"
#include "utility/process_util.h"

void StartArchiver(const std::string& log_path) {
    const std::string module = UtilsLib::GetModulePath();
    // Without a module path there is no folder to look in.
    if (module.empty()) return;
    StartArchiverAt(UtilsLib::GetPathFolderWithSlash(module) + "logbale", log_path);
}

int StartArchiverAt(const std::string& archiver_path, const std::string& log_path) {
    if (!UtilsLib::IsExistingNonFolder(archiver_path) || !UtilsLib::IsExistingNonFolder(log_path)) {
        return -1;
    }
    return UtilsLib::RunProgram(std::vector<std::string>{archiver_path, "/zip", "/del", log_path});
}
