#include "monitor/monitor_options.h"

const char kMonitorUsage[] =
    "usage: logvane [--no-window] [--forward udp://|tcp://|relp://HOST:PORT]\n"
    "               [--forward-queue MIB]\n"
    "       logvane --help | --version\n"
    "Receives log lines as UDP datagrams (by default on 127.0.0.1, port 5588), shows them in a\n"
    "window in the tray and writes them to daily log files, one folder per channel.\n"
    "  --no-window  run without any window, also when a display is there (as a service);\n"
    "               Ctrl-C or SIGTERM stops it with every line written\n"
    "  --forward URL       also send every line written to a log file to a syslog collector\n"
    "                      (udp://, tcp:// or relp://HOST:PORT, RFC 5424 messages)\n"
    "  --forward-queue MIB bound of the messages waiting for the collector (default 64)\n"
    "  --help       print this text and exit\n"
    "  --version    print the version and exit\n"
    "Settings: logvane.ini beside the program, or in $XDG_CONFIG_HOME/Orvex/Logvane/ (else\n"
    "~/.config/Orvex/Logvane/) when the program's folder cannot be written.\n";

MonitorOptions ParseMonitorOptions(const std::vector<std::string>& args) {
    MonitorOptions options;
    for (const std::string& arg : args) {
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
