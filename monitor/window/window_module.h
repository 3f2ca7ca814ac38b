#pragma once

// The window layer ships as the module liblogvane_window.so, in `logvane`'s own folder (the
// build folder) or in ../lib/logvane/ from it (an installed program). The executable loads it
// only when a window is wanted (utility/window_module_loader.h), so that the windowless
// monitor never loads Qt. Qt-free. Both sides are built from the same sources, so the parsed
// options cross as the C++ struct they are.

#include <string>
#include <vector>

struct MonitorOptions;

// The module's one entry point, looked up by this name.
inline constexpr char kWindowEntryName[] = "logvane_run_windowed";

extern "C" {
// Loads the settings and runs the monitor with its window until it is stopped (RunWindowed in
// window_app.h). `argc` and `argv` are the process's, for Qt; `options` are the ones the
// executable parsed from them (kRun; not null, borrowed for the call). The caller holds the
// single-instance lock and has checked the executable's name. `settings_changes` (may be null,
// borrowed) are the lines that say what the start-up rewrite of the settings file changed; the
// window shows them once. Returns the process's exit status. No exception leaves it.
typedef int (*LogvaneRunWindowedFn)(int argc, char** argv, const MonitorOptions* options,
                                    const std::vector<std::string>* settings_changes);
__attribute__((visibility("default"))) int logvane_run_windowed(
    int argc, char** argv, const MonitorOptions* options,
    const std::vector<std::string>* settings_changes);
}
