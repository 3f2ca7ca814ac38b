#pragma once

// The window layer ships as a module beside `logvane` (same folder). The executable loads it
// only when a window is wanted, so that the windowless monitor never loads Qt. Qt-free.

#include <cstdlib>
#include <initializer_list>

// True when a display is there to open a window on: DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set and not empty.
inline bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// The module's one entry point, looked up by this name.
inline constexpr char kWindowEntryName[] = "logvane_run_windowed";

extern "C" {
// Loads the settings and runs the monitor with its window until it is stopped (RunWindowed in
// window_app.h). The caller holds the single-instance lock and has checked the executable's
// name. Returns the process's exit status. No exception leaves it.
typedef int (*LogvaneRunWindowedFn)(int argc, char** argv);
__attribute__((visibility("default"))) int logvane_run_windowed(int argc, char** argv);
}
