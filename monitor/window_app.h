#pragma once

// Runs the monitor with its window: loads the settings, builds the window with one page per
// channel (hidden in the tray, or shown when the desktop has no tray), starts the workers and
// runs until Exit from a menu or SIGINT, SIGTERM or SIGHUP, which stop it in the same order.
// Every channel's log file ends with the stop line. Needs a display; the caller has already
// taken the single-instance lock. Returns the process's exit code.
int RunWindowed(int argc, char** argv);
