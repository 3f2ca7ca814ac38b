#pragma once

#include <string>
#include <string_view>
#include <vector>

// Both programs ship their window layer as a module, loaded only when a window is wanted, so
// that their windowless runs never load Qt. This is the one place that decides where such a
// module is looked for: by exact path, beside the executable (the build folder, a copied
// folder), then in <prefix>/lib/logvane/ of an installed program (<prefix>/bin/<program>).

namespace UtilsLib {

// The modules' folder relative to the executable's folder in an installed layout.
inline constexpr char kInstalledModuleFolder[] = "../lib/logvane";

// True when a display is there to open a window on: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set and not empty.
bool HasDisplay();

// The paths at which a program whose resolved path is `exe_path` looks for its window module
// `file_name`, in order: beside the executable, then <executable folder>/../lib/logvane/
// (written without "..": the parent of the folder). Never a bare name, so the loader's search
// path is never used. Empty when `exe_path` has no folder.
std::vector<std::string> WindowModuleCandidates(const std::string& exe_path,
                                                std::string_view file_name);

// Loads the window module `file_name` of the running executable (GetModulePath): the first
// of WindowModuleCandidates() that exists is opened and `entry_name` is looked up in it. The
// module stays loaded for the life of the process. nullptr when that fails, with `error`
// saying why (the folders looked in, or the loader's own message).
void* LoadWindowModule(std::string_view file_name, const char* entry_name, std::string& error);
// The same for the executable at `exe_path`.
void* LoadWindowModule(const std::string& exe_path, std::string_view file_name,
                       const char* entry_name, std::string& error);

}  // namespace UtilsLib
