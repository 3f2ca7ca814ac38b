#pragma once

#include <string>
#include <vector>

struct CSetting;
struct MonitorOptions;

// Runs the monitor with its window: one page per channel of `settings` (loaded already),
// hidden in the tray (shown when the desktop has no tray), the workers started, until Exit
// from a menu or SIGINT, SIGTERM or SIGHUP, which stop it in the same order, or until Restart
// from the File menu or SIGUSR1, which stop it the same way and then return kRunRestart
// (self_restart.h) with the UDP endpoint handed over. Lines are also
// forwarded as `options` say. Every channel's log file ends with the stop line. The caller
// holds the single-instance lock. Returns the exit status: 0 when every line was written, 1
// when some could not be (said on stderr). A `settings_problem` (LoadSettingsAtStart) is
// shown in the window once it runs; `settings_changes`, when not empty, once in a message box
// after the window is up.
int RunWindowed(int argc, char** argv, const CSetting& settings, const MonitorOptions& options,
                const std::string& settings_problem = {},
                const std::vector<std::string>& settings_changes = {});
