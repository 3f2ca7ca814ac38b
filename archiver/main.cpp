// logbale: packs log files into ZIP archives. With arguments it runs the unattended job of its
// command line ("/zip", "/del", a file path) without showing anything.

#include <cstdio>
#include <string>
#include <vector>

#include "archiver/archiver_command_line.h"
#include "archiver/archiver_setting.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

int main(int argc, char** argv) {
    // The settings file names follow from the executable's name, so a renamed copy refuses.
    const std::string module_path = UtilsLib::GetModulePath();
    if (UtilsLib::CStringUtil::CompareNoCase(UtilsLib::GetPathFileName(module_path), "logbale") !=
        0) {
        std::fputs("Internal Error! (FileName)\n", stderr);
        return 1;
    }
    ArchiverCommandLine command_line =
        ParseArchiverCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (!command_line.unattended) {
        std::fputs("logbale: the archiver window is not part of this build yet.\n", stderr);
        return 2;
    }
    ArchiverSettings settings;
    LoadArchiverSettings(settings, module_path, GetCurrentFolder());
    return RunUnattendedJob(command_line) ? 0 : 1;
}
