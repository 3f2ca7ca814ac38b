#include "monitor/monitor_options.h"

#include <cstddef>
#include <optional>
#include <string_view>

const char kMonitorUsage[] =
    "usage: logvane [--no-window] [--forward udp://|tcp://|relp://HOST:PORT]\n"
    "               [--forward-queue MIB] [--syslog udp://|tcp://ADDR:PORT]...\n"
    "       logvane --help | --version\n"
    "Receives log lines as UDP datagrams (by default on 127.0.0.1, port 5588), shows them in a\n"
    "window in the tray and writes them to daily log files, one folder per channel.\n"
    "  --no-window  run without any window, also when a display is there (as a service);\n"
    "               Ctrl-C or SIGTERM stops it with every line written\n"
    "  --forward URL       also send every line written to a log file to a syslog collector\n"
    "                      (udp://, tcp:// or relp://HOST:PORT, RFC 5424 messages)\n"
    "  --forward-queue MIB bound of the messages waiting for the collector (default 64)\n"
    "  --syslog URL        also receive syslog messages (RFC 5424, RFC 3164) on a second\n"
    "                      endpoint: udp://ADDR:PORT and/or tcp://ADDR:PORT, each at most once\n"
    "  --help       print this text and exit\n"
    "  --version    print the version and exit\n"
    "Settings: logvane.ini beside the program, or in $XDG_CONFIG_HOME/Orvex/Logvane/ (else\n"
    "~/.config/Orvex/Logvane/) when the program's folder cannot be written.\n";

namespace {

constexpr size_t kMaxQueueMib = 1 << 20;  // 1 TiB: beyond any machine, still no overflow

// Reads the option at args[i] if it is "--forward URL" or "--forward-queue MIB" (the value in
// the next argument, or after '='), into `config`, and moves i onto its value. Returns 1 when
// it took the option, 0 when args[i] is another argument, -1 for a missing or bad value
// (`error` then says what is wrong).
int ReadForwardOption(const std::vector<std::string>& args, size_t& i, CForwardConfig& config,
                      std::string& error) {
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const size_t equals = arg.find('='); equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
    }
    if (name != "--forward" && name != "--forward-queue") return 0;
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

// Reads the option at args[i] if it is "--syslog URL" (the value in the next argument, or after
// '='), adds its listener to `listens` and moves i onto its value. Returns 1 when it took the
// option, 0 for another argument, -1 for a missing or bad value or a transport given twice
// (`error` then says what is wrong).
int ReadSyslogOption(const std::vector<std::string>& args, size_t& i,
                     std::vector<SyslogListen>& listens, std::string& error) {
    const std::string_view arg = args[i];
    std::optional<std::string_view> value;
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
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        int forward_option = ReadForwardOption(args, i, options.forward, options.error);
        if (forward_option == 0) {
            forward_option = ReadSyslogOption(args, i, options.forward.syslog, options.error);
        }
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
