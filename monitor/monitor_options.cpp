/*
 * Turns the argument list into one MonitorOptions, and reports a bad command line in that result
 * instead of throwing or printing. There are two grammars: an argument that is --grep or starts
 * with --grep= hands the whole list to the search parser; otherwise one pass takes the options
 * that carry values and a second pass judges what is left. The readers of value options share the
 * caller's index: they leave it on the last argument they used, and the caller's loop steps past
 * it. Parsing stops at the first error, so options.error describes one problem.
 */
#include "monitor/monitor_options.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "monitor/grep/day_file.h"

// The header's extern declaration gives this const array external linkage; without that include it
// would be local to this file and other users would not link.
const char kMonitorUsage[] =
    "usage: logvane [--no-window] [--forward udp://|tcp://|relp://HOST:PORT]\n"
    "               [--forward-queue MIB] [--syslog udp://|tcp://ADDR:PORT]...\n"
    "       logvane --grep TEXT [--channel PREFIX]... [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n"
    "               [-w] [-i | --case] [-E] [--zip]\n"
    "       logvane --help | --version\n"
    "Receives log lines as UDP datagrams (by default on 127.0.0.1, port 5588), shows them in a\n"
    "window in the tray and writes them to daily log files, one folder per channel.\n"
    "  --no-window  run without any window, also when a display is there (as a service);\n"
    "               Ctrl-C or SIGTERM stops it with every line written; SIGUSR1\n"
    "               (systemctl --user reload) restarts it in place, keeping its socket\n"
    "  --forward URL       also send every line written to a log file to a syslog collector\n"
    "                      (udp://, tcp:// or relp://HOST:PORT, RFC 5424 messages; not\n"
    "                      udp:// to the monitor's own address and port)\n"
    "  --forward-queue MIB bound of the messages waiting for the collector (default 64)\n"
    "  --syslog URL        also receive syslog messages (RFC 5424, RFC 3164) on a second\n"
    "                      endpoint: udp://ADDR:PORT and/or tcp://ADDR:PORT, each at most once\n"
    "  --grep TEXT  search the log files of every channel in use for TEXT (no monitor is\n"
    "               started) and print each hit as CAPTION FILE(LINE):TEXT, all channels\n"
    "               merged in the order of the lines' time stamps; exit 0 with hits, 1 without,\n"
    "               2 on an error\n"
    "    --channel PREFIX   only the channel with this file prefix (repeatable)\n"
    "    --from, --to DAY   the days searched (YYYY-MM-DD; --to defaults to today, --from to\n"
    "                       --to)\n"
    "    -w                 whole words only;  -i  ignore case (the default);  --case  match case\n"
    "    -E                 TEXT is a regular expression (ECMAScript)\n"
    "    --zip              also search the days' .zip archives (hits name ARCHIVE.zip/ENTRY)\n"
    "  --help       print this text and exit\n"
    "  --version    print the version and exit\n"
    "Settings: logvane.ini beside the program, or in $XDG_CONFIG_HOME/Orvex/Logvane/ (else\n"
    "~/.config/Orvex/Logvane/) when the program's folder cannot be written.\n";

namespace {

constexpr size_t kMaxQueueMib = 1 << 20;  // 1 TiB: beyond any machine, still no overflow

// Which of the value options were given already: each may be given once.
struct ForwardSeen {
    bool target = false;
    bool queue = false;
};

// Reads the option at args[i] if it is "--forward URL" or "--forward-queue MIB" (the value in
// the next argument, or after '='), into `config`, and moves i onto its value. Returns 1 when
// it took the option, 0 when args[i] is another argument, -1 for a missing or bad value or an
// option given a second time (`error` then says what is wrong).
int ReadForwardOption(const std::vector<std::string>& args, size_t& i, CForwardConfig& config,
                      ForwardSeen& seen, std::string& error) {
    // The views point into args, which is not changed here, so they stay valid for the whole call.
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Only the first '=' splits, so a value may contain more of them. "--forward-queue=" yields an
    // empty value, not a missing one: the next argument is then left alone and the empty value is
    // refused below.
    if (const size_t equals = arg.find('='); equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
    }
    if (name != "--forward" && name != "--forward-queue") return 0;
    // A reference, so the one check and the one assignment below serve whichever option was named.
    bool& given = name == "--forward" ? seen.target : seen.queue;
    if (given) {
        // Taking the last one silently would forward somewhere the user did not mean.
        error = std::string(name) + " is given more than once";
        return -1;
    }
    given = true;
    if (!value) {
        // The next argument is taken as the value whatever it looks like: "--forward-queue --help"
        // is refused as a bad number and does not print the help.
        if (i + 1 >= args.size()) {
            error = std::string(name) + " needs a value";
            return -1;
        }
        value = args[++i];
    }
    if (name == "--forward") {
        config.target = ParseForwardTarget(*value);
        if (!config.target) {
            error = "--forward '" + std::string(*value) +
                    "' is not udp://HOST:PORT, tcp://HOST:PORT or relp://HOST:PORT";
            return -1;
        }
        return 1;
    }
    size_t mib = 0;
    // Seven characters are enough for the limit, 1048576, and keep the sum at 9999999 or less, so
    // it cannot overflow. Leading zeros count: "0000064" is 64, but "00000064" is refused for its
    // length.
    bool digits = !value->empty() && value->size() <= 7;
    for (char c : *value) {
        // Once false, digits stays false and the sum stops growing: "12x4" leaves mib at 12 and is
        // refused below because of digits, not because of its value.
        digits = digits && c >= '0' && c <= '9';
        if (digits) mib = mib * 10 + static_cast<size_t>(c - '0');
    }
    if (!digits || mib < 1 || mib > kMaxQueueMib) {
        error = "--forward-queue '" + std::string(*value) + "' is not a number of MiB from 1 to " +
                std::to_string(kMaxQueueMib);
        return -1;
    }
    config.queue_mib = mib;
    return 1;
}

// Reads the arguments of `logvane --grep` into options.grep; sets kGrep, or kHelp, or
// kBadOption with the error.
void ParseGrepOptions(const std::vector<std::string>& args, MonitorOptions& options) {
    GrepCommandOptions& grep = options.grep;
    bool have_text = false;
    // Returns nothing, as the enclosing function does, so "return fail(...)" records the error and
    // leaves the parse in one statement.
    auto fail = [&options](std::string error) {
        options.action = MonitorOptions::Action::kBadOption;
        options.error = std::move(error);
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const size_t equals = arg.find('=');
        // Only arguments with two dashes are cut at '='; without one, substr(0, npos) keeps the
        // whole text. The flags further down compare arg, not name, so "--case=1" ends as an
        // unknown option.
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(0, equals) : arg;
        if (name == "--grep" || name == "--channel" || name == "--from" || name == "--to") {
            std::string value;
            if (equals != std::string::npos && name != arg) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // Taken unseen, so a text that looks like an option can be searched for: "--grep
                // --help" looks for "--help".
                value = args[++i];
            } else {
                return fail(name + " needs a value");
            }
            if (name == "--grep") {
                // A repeated --grep, --from or --to replaces the earlier value, while --channel
                // adds to the list.
                grep.what = value;
                have_text = true;
            } else if (name == "--channel") {
                grep.channels.push_back(value);
            } else if (!ParseIsoDay(value)) {
                return fail(name + " '" + value + "' is not a date YYYY-MM-DD");
            } else {
                (name == "--from" ? grep.from : grep.to) = value;
            }
        } else if (arg == "--case") {
            grep.match_case = true;
        } else if (arg == "--zip") {
            grep.zip = true;
        } else if (arg == "--help") {
            // Ends the parse before the check for a missing text, but an error in an earlier
            // argument has already won.
            options.action = MonitorOptions::Action::kHelp;
            return;
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' &&
                   arg.find_first_not_of("wiE", 1) == std::string::npos) {
            for (char flag : arg.substr(1)) {
                if (flag == 'w') grep.whole_word = true;
                // Order matters between -i and --case: the later one decides.
                if (flag == 'i') grep.match_case = false;
                if (flag == 'E') grep.regex = true;
            }
        } else {
            // Bare words end here too, so a search text with spaces must arrive as one argument.
            return fail("unknown option '" + arg + "' with --grep");
        }
    }
    // "--grep=" sets have_text but leaves the text empty, hence both tests.
    if (!have_text || grep.what.empty()) return fail("--grep needs a text to search for");
    // Dereferencing is sound because a non-empty from or to was stored only after ParseIsoDay
    // accepted it. Equal days pass, as a search of one day.
    if (!grep.from.empty() && !grep.to.empty() && *ParseIsoDay(grep.from) > *ParseIsoDay(grep.to)) {
        return fail("--from " + grep.from + " is after --to " + grep.to);
    }
    options.action = MonitorOptions::Action::kGrep;
}

// Reads the option at args[i] if it is "--syslog URL" (the value in the next argument, or after
// '='), adds its listener to `listens` and moves i onto its value. Returns 1 when it took the
// option, 0 for another argument, -1 for a missing or bad value or a transport given twice
// (`error` then says what is wrong).
int ReadSyslogOption(const std::vector<std::string>& args, size_t& i,
                     std::vector<SyslogListen>& listens, std::string& error) {
    const std::string_view arg = args[i];
    std::optional<std::string_view> value;
    // The prefix includes the '=', so something like "--syslogs" is not taken here and is later
    // reported as unknown.
    if (arg.substr(0, 9) == "--syslog=") {
        value = arg.substr(9);
    } else if (arg != "--syslog") {
        return 0;
    } else if (i + 1 >= args.size()) {
        error = "--syslog needs a value";
        return -1;
    } else {
        value = args[++i];
    }
    // The parser is shared with --forward, so it also accepts what an intake cannot use; relp and
    // hosts containing a colon are sorted out here.
    const std::optional<CForwardTarget> target = ParseForwardTarget(*value);
    // The intake listens on IPv4 (as the designed endpoint does).
    if (!target || target->transport == CForwardTarget::Transport::kRelp ||
        target->host.find(':') != std::string::npos) {
        error = "--syslog '" + std::string(*value) + "' is not udp://ADDR:PORT or tcp://ADDR:PORT";
        return -1;
    }
    SyslogListen listen;
    listen.transport = target->transport == CForwardTarget::Transport::kUdp
                           ? SyslogListen::Transport::kUdp
                           : SyslogListen::Transport::kTcp;
    listen.host = target->host;
    listen.port = target->port;
    // Compares the transport alone: two udp listeners on different ports are refused, while one
    // udp and one tcp pass. The list therefore never holds more than two entries.
    for (const SyslogListen& earlier : listens) {
        if (earlier.transport == listen.transport) {
            error = "--syslog '" + std::string(*value) + "': " + std::string(value->substr(0, 3)) +
                    " is given twice";
            return -1;
        }
    }
    listens.push_back(std::move(listen));
    return 1;
}

}  // namespace

MonitorOptions ParseMonitorOptions(const std::vector<std::string>& args) {
    MonitorOptions options;
    // Looks at every argument, even one that would be another option's value: "--forward --grep"
    // is read as a search, which then refuses --forward.
    for (const std::string& arg : args) {
        if (arg == "--grep" || arg.rfind("--grep=", 0) == 0) {
            ParseGrepOptions(args, options);
            return options;
        }
    }
    std::vector<std::string> rest;
    ForwardSeen seen;
    for (size_t i = 0; i < args.size(); ++i) {
        // Must outlive single iterations through seen, which is how a second --forward is noticed.
        // A result of 0 passes the same argument on to the syslog reader; only when both decline
        // does it go into rest.
        int forward_option = ReadForwardOption(args, i, options.forward, seen, options.error);
        if (forward_option == 0) {
            forward_option = ReadSyslogOption(args, i, options.forward.syslog, options.error);
        }
        if (forward_option < 0) {
            options.action = MonitorOptions::Action::kBadOption;
            return options;
        }
        if (forward_option == 0) rest.push_back(args[i]);
    }
    // Runs only after every value option was accepted, so "--help --forward" reports the missing
    // value instead of printing the help. Within rest the first deciding argument wins: "--help
    // foo" gives help, "foo --help" an error.
    for (const std::string& arg : rest) {
        if (arg == "--no-window") {
            options.no_window = true;
        } else if (arg == "--help") {
            options.action = MonitorOptions::Action::kHelp;
            return options;
        } else if (arg == "--version") {
            options.action = MonitorOptions::Action::kVersion;
            return options;
        } else {
            options.action = MonitorOptions::Action::kBadOption;
            options.error = "unknown option '" + arg + "'";
            return options;
        }
    }
    // The action is still the default kRun, also for an empty command line.
    return options;
}
