/*
 * Chooses the place of a settings file from the state of the file system at the time of the call.
 * It creates nothing, so the returned file and its folder may not exist yet.
 */
#include "utility/settings_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include "utility/file_util.h"

namespace UtilsLib {

std::string GetUserSettingsFolder() {
    const std::string app_data = GetAppDataFolder();
    return app_data.empty() ? std::string() : AddBackslash(app_data) + "Orvex/Logvane";
}

bool IsWritableFolder(const std::string& folder) {
    struct stat st;
    // c_str() ends at the first NUL, so a name containing one would have a different, shorter path
    // checked.
    if (folder.empty() || folder.find('\0') != std::string::npos ||
        ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return ::access(folder.c_str(), W_OK) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::string GetSettingsPath(const std::string& program_folder, std::string_view file_name) {
    const std::string beside = AddBackslash(program_folder) + std::string(file_name);
    // An existing file wins even in a read-only folder, so settings installed beside the program
    // are still found.
    if (PathExists(beside) || IsWritableFolder(program_folder)) return beside;
    const std::string user_folder = GetUserSettingsFolder();
    // Without a home folder there is no better place than the program's own.
    return user_folder.empty() ? beside : user_folder + "/" + std::string(file_name);
}

std::string GetProgramSettingsPath(const std::string& exe_path) {
    return GetSettingsPath(GetPathFolderWithSlash(exe_path),
                           GetPathFileName(ChangeExtension(exe_path, ".ini")));
}

}  // namespace UtilsLib
