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

std::vector<std::string> WindowModuleCandidates(std::string_view file_name) {
    const std::string exe = GetModulePath();
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return {exe.substr(0, slash + 1) + std::string(file_name)};
}

void* LoadWindowModule(std::string_view file_name, const char* entry_name, std::string& error) {
    const std::vector<std::string> candidates = WindowModuleCandidates(file_name);
    if (candidates.empty()) {
        error = "the program's own path is unknown";
        return nullptr;
    }
    for (const std::string& path : candidates) {
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* entry = module != nullptr ? ::dlsym(module, entry_name) : nullptr;
        if (entry != nullptr) {
            error.clear();
            return entry;
        }
        const char* why = ::dlerror();
        error = why != nullptr ? why : path;
        if (module != nullptr) ::dlclose(module);
    }
    return nullptr;
}

}  // namespace UtilsLib
