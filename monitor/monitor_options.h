#pragma once

#include <string>
#include <vector>

#include "monitor/forward_config.h"

// The monitor's command line: every option logvane takes, parsed in this one place (the
// executable parses it once and hands the result to the window module, which parses nothing),
// and the usage text that --help prints.

struct MonitorOptions {
    enum class Action {
        kRun,        // start the monitor with the options below
        kHelp,       // --help: print the usage on standard output, exit 0
        kVersion,    // --version: print the version on standard output, exit 0
        kBadOption,  // print `error` and the usage on standard error, exit 2
    };
    Action action = Action::kRun;
    bool no_window = false;  // --no-window: never open a window, even with a display
    CForwardConfig forward;  // --forward URL, --forward-queue MIB, --syslog URL
    std::string error;       // with kBadOption: what is wrong, naming the argument
};

// Exit status for a command line with an unknown option, or a bad or missing option value.
inline constexpr int kExitBadOption = 2;

// Parses the arguments after the program path. The options that carry a value (--forward URL,
// --forward-queue MIB and --syslog URL, the value in the next argument or after '=') are taken
// first, wherever they stand: the first missing or bad value ends the parse with kBadOption. The
// other arguments are then read in order: --help or --version ends the parse with its action;
// the first argument that is not an option of the monitor ends it with kBadOption (the monitor
// takes no other arguments).
MonitorOptions ParseMonitorOptions(const std::vector<std::string>& args);

// The usage text, ending with a line end.
extern const char kMonitorUsage[];
