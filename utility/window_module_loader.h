#pragma once

#include <string>
#include <string_view>
#include <vector>

// Both programs ship their window layer as a module beside the executable, loaded only when a
// window is wanted, so that their windowless runs never load Qt. This is the one place that
// decides where such a module is looked for.

namespace UtilsLib {

// True when a display is there to open a window on: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set and not empty.
bool HasDisplay();

// The paths at which the window module `file_name` is looked for, in order: today only the
// folder of the running executable. Never a bare name, so the loader's search path is never
// used. Empty when the executable's own path is unknown.
std::vector<std::string> WindowModuleCandidates(std::string_view file_name);

// Loads the window module `file_name` from the first of WindowModuleCandidates() that loads
// and returns its function `entry_name`; nullptr when none does, with `error` set to the
// loader's reason for the last one tried. The module stays loaded for the life of the process.
void* LoadWindowModule(std::string_view file_name, const char* entry_name, std::string& error);

}  // namespace UtilsLib
