#pragma once

// The archiver's window ships as the module liblogbale_window.so, in `logbale`'s own folder
// (the build folder) or in ../lib/logvane/ from it (an installed program). The executable
// loads it only for an interactive start (no arguments), so the unattended run that the
// monitor starts for every rolled-over log file never loads Qt. Qt-free.

// The module's one entry point, looked up by this name.
inline constexpr char kLogbaleWindowEntryName[] = "logbale_run_windowed";

extern "C" {
// Loads the archiver's settings and runs its window until the user closes it. The caller
// has checked the executable's name. Returns the process's exit status; no exception leaves
// it.
typedef int (*LogbaleRunWindowedFn)(int argc, char** argv);
__attribute__((visibility("default"))) int logbale_run_windowed(int argc, char** argv);
}
