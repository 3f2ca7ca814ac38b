#pragma once

#include "monitor/forward_config.h"

struct CSetting;

// Runs the monitor without a window until SIGINT, SIGTERM or SIGHUP, or SIGUSR1 (a restart),
// on the calling (main) thread: loads nothing itself; `settings` must be loaded. Lines are also
// handed to the collector of `forward`, if it names one. Prints one line to stderr saying where the
// logs go and how to stop (and, when the UDP endpoint could not be opened, why). Returns the
// process's exit status: 0 when every line was written, 1 when some could not be written (a message
// on stderr says where); kRunRestart (self_restart.h) after SIGUSR1, every line written and the
// endpoint handed over, when the caller is to exec the program again.
int RunWindowless(const CSetting& settings, CForwardConfig forward = {});
