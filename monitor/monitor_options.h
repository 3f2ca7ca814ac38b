#pragma once

#include <string>
#include <vector>

#include "monitor/forward_config.h"

// What `logvane --grep TEXT` searches for, and where.
struct GrepCommandOptions {
    std::string what;
    std::vector<std::string> channels;  // --channel PREFIX (repeatable); empty: every channel
    std::string from;                   // --from / --to YYYY-MM-DD, checked; "" when not given
    std::string to;
    bool whole_word = false;  // -w
    bool match_case = false;  // --case (-i, the default, turns it off again)
    bool regex = false;       // -E
    bool zip = false;         // --zip
};

// The monitor's command line: every option logvane takes, parsed in this one place (the
// executable parses it once and hands the result to the window module, which parses nothing),
// and the usage text that --help prints.

struct MonitorOptions {
    enum class Action {
        kRun,        // start the monitor with the options below
        kHelp,       // --help: print the usage on standard output, exit 0
        kVersion,    // --version: print the version on standard output, exit 0
        kBadOption,  // print `error` and the usage on standard error, exit 2
        kGrep,       // --grep TEXT: search the stored logs (GrepCommandOptions), no monitor
    };
    Action action = Action::kRun;
    bool no_window = false;   // --no-window: never open a window, even with a display
    CForwardConfig forward;   // --forward URL, --forward-queue MIB, --syslog URL
    std::string error;        // with kBadOption: what is wrong, naming the argument
    GrepCommandOptions grep;  // with kGrep
};

// Exit status for a command line with an unknown option, or a bad or missing option value.
inline constexpr int kExitBadOption = 2;

// Parses the arguments after the program path. The options that carry a value (--forward URL,
// --forward-queue MIB and --syslog URL, the value in the next argument or after '=') are taken
// first, wherever they stand: the first missing or bad value, or the second occurrence of
// --forward or --forward-queue, ends the parse with kBadOption. The
// other arguments are then read in order: --help or --version ends the parse with its action;
// the first argument that is not an option of the monitor ends it with kBadOption (the monitor
// takes no other arguments). With --grep anywhere, the arguments are read as a search instead:
// --grep TEXT, --channel, --from, --to (value in the next argument or after '='), the flags
// -w -i -E (alone or together, as "-wi"), --case, --zip; --help still gives kHelp.
MonitorOptions ParseMonitorOptions(const std::vector<std::string>& args);

// The usage text, ending with a line end.
extern const char kMonitorUsage[];
