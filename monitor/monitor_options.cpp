#include "monitor/monitor_options.h"

#include <cstddef>
#include <optional>
#include <string_view>

const char kMonitorUsage[] =
    "usage: logvane [--no-window] [--forward udp://|tcp://|relp://HOST:PORT]\n"
    "               [--forward-queue MIB]\n"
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
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const size_t equals = arg.find('='); equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
    }
    if (name != "--forward" && name != "--forward-queue") return 0;
    bool& given = name == "--forward" ? seen.target : seen.queue;
    if (given) {
        // Taking the last one silently would forward somewhere the user did not mean.
        error = std::string(name) + " is given more than once";
        return -1;
    }
    given = true;
    if (!value) {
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
    bool digits = !value->empty() && value->size() <= 7;
    for (char c : *value) {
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

}  // namespace

MonitorOptions ParseMonitorOptions(const std::vector<std::string>& args) {
    MonitorOptions options;
    std::vector<std::string> rest;
    ForwardSeen seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const int forward_option = ReadForwardOption(args, i, options.forward, seen, options.error);
        if (forward_option < 0) {
            options.action = MonitorOptions::Action::kBadOption;
            return options;
        }
        if (forward_option == 0) rest.push_back(args[i]);
    }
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
    return options;
}
