/*
 * Turns an executable's path into two exact module paths and opens the first that exists, handing
 * back the address of its entry point. The shorter LoadWindowModule passes the running program's
 * path to the longer one, which gets its paths from WindowModuleCandidates. HasDisplay stands
 * apart and reads only the environment.
 */
#include "utility/window_module_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

#include "utility/file_util.h"

namespace UtilsLib {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

std::vector<std::string> WindowModuleCandidates(const std::string& exe_path,
                                                std::string_view file_name) {
    const size_t slash = exe_path.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string folder = exe_path.substr(0, slash);  // "" for a program in "/"
    // The resolved path has no links, so its parent folder is found by text; "/" is its own
    // parent.
    const size_t parent_slash = folder.rfind('/');
    // "/usr/bin/logvane" gives folder "/usr/bin" and parent "/usr". For "/logvane" both are "",
    // which still yields absolute paths such as "/lib/logvane/w.so".
    const std::string parent =
        parent_slash == std::string::npos ? std::string() : folder.substr(0, parent_slash);
    // Cutting two characters leaves "/lib/logvane", so the constant must keep its leading "..".
    constexpr std::string_view kBelowParent = std::string_view(kInstalledModuleFolder).substr(2);
    return {folder + "/" + std::string(file_name),
            parent + std::string(kBelowParent) + "/" + std::string(file_name)};
}

void* LoadWindowModule(std::string_view file_name, const char* entry_name, std::string& error) {
    return LoadWindowModule(GetModulePath(), file_name, entry_name, error);
}

void* LoadWindowModule(const std::string& exe_path, std::string_view file_name,
                       const char* entry_name, std::string& error) {
    const std::vector<std::string> candidates = WindowModuleCandidates(exe_path, file_name);
    if (candidates.empty()) {
        error = "the program's own path is unknown";
        return nullptr;
    }
    for (const std::string& path : candidates) {
        if (!PathExists(path)) continue;
        // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first
        // call. On success the handle is dropped without dlclose, which keeps `entry` valid.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* entry = module != nullptr ? ::dlsym(module, entry_name) : nullptr;
        if (entry != nullptr) {
            error.clear();
            return entry;
        }
        // Read before dlclose, which could replace the message. It is null when the symbol was
        // found but its value is null, hence the text made here.
        const char* why = ::dlerror();
        error = why != nullptr ? why : path + ": no entry point " + entry_name;
        if (module != nullptr) ::dlclose(module);
        return nullptr;
    }
    error = "no " + std::string(file_name) + " in " + GetPathFolder(candidates[0]) + " or " +
            GetPathFolder(candidates[1]);
    return nullptr;
}

}  // namespace UtilsLib
