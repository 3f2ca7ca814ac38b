/*
 * Turns an executable's path into the places of its module and its settings file. Module loading
 * goes through GetModuleCandidates and lets the first existing file decide; settings stay beside
 * the program if possible and otherwise go to the user's folder. The functions share no state and
 * create no files or folders, so the answers depend on the file system and environment at the time
 * of the call.
 */
#include "utility/program_files.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utility/file_util.h"

namespace UtilsLib {

namespace {

// A NUL is refused because stat() would stop at it and test a shorter path. Links are followed, so
// a dangling one counts as absent.
bool Exists(const std::string& path) {
    struct stat st;
    return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<std::string> GetModuleCandidates(const std::string& exe_path,
                                             std::string_view file_name) {
    const size_t slash = exe_path.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string folder = exe_path.substr(0, slash);  // "" for a program in "/"
    // The resolved path has no links, so its parent folder is found by text; "/" is its own
    // parent.
    const size_t parent_slash = folder.rfind('/');
    // "/usr/bin" gives "/usr"; both "/bin" and "" give "", so the path built from it starts at the
    // root.
    const std::string parent =
        parent_slash == std::string::npos ? std::string() : folder.substr(0, parent_slash);
    // Dropping the two dots leaves "/lib/logvane", so the constant has to start with "..".
    constexpr std::string_view kBelowParent = std::string_view(kInstalledModuleFolder).substr(2);
    return {folder + "/" + std::string(file_name),
            parent + std::string(kBelowParent) + "/" + std::string(file_name)};
}

void* LoadModuleEntry(const std::string& exe_path, std::string_view file_name,
                      const char* entry_name, std::string& error) {
    const std::vector<std::string> candidates = GetModuleCandidates(exe_path, file_name);
    if (candidates.empty()) {
        error = "the program's own path is unknown";
        return nullptr;
    }
    for (const std::string& path : candidates) {
        if (!Exists(path)) continue;
        // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
        // keeps the module's symbols from serving libraries loaded later.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* entry = module != nullptr ? ::dlsym(module, entry_name) : nullptr;
        if (entry != nullptr) return entry;
        // Read before dlclose(), which may replace the message. It is null when the symbol exists
        // but its address is null.
        const char* why = ::dlerror();
        error = why != nullptr ? why : path + ": no entry point " + entry_name;
        if (module != nullptr) ::dlclose(module);
        // A module that exists but fails ends the search, so a broken copy beside the program is
        // reported, not hidden by the installed one.
        return nullptr;
    }
    error = "no " + std::string(file_name) + " in " + GetPathFolder(candidates[0]) + " or " +
            GetPathFolder(candidates[1]);
    return nullptr;
}

std::string GetUserSettingsFolder() {
    const std::string app_data = GetAppDataFolder();
    return app_data.empty() ? std::string() : AddBackslash(app_data) + "Orvex/Logvane";
}

bool IsWritableFolder(const std::string& folder) {
    struct stat st;
    if (folder.empty() || folder.find('\0') != std::string::npos ||
        ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    // For root access() can succeed on mode 0555, but 0555 & 0222 is 0, so the folder still counts
    // as read-only.
    return ::access(folder.c_str(), W_OK) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::string GetSettingsPath(const std::string& program_folder, std::string_view file_name) {
    const std::string beside = AddBackslash(program_folder) + std::string(file_name);
    // An existing file wins even in a read-only folder.
    if (Exists(beside) || IsWritableFolder(program_folder)) return beside;
    const std::string user_folder = GetUserSettingsFolder();
    // Without a home folder there is no better place than the program's own.
    return user_folder.empty() ? beside : user_folder + "/" + std::string(file_name);
}

std::string GetProgramSettingsPath(const std::string& exe_path) {
    return GetSettingsPath(GetPathFolderWithSlash(exe_path),
                           GetPathFileName(ChangeExtension(exe_path, ".ini")));
}

}  // namespace UtilsLib
