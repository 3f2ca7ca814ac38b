/*
 * Runs tables of argument lists through ParseMonitorOptions and compares the result with the
 * expected fields, each row being a parse of its own. Together the tables fix a parse in two
 * passes: the options that carry a value are picked out first, then the remaining arguments are
 * read from left to right. The checks are EXPECT_EQ, which do not end the test, so one run reports
 * each row that differs, named by its arguments.
 */
#include "monitor/monitor_options.h"

#include <gtest/gtest.h>

namespace {

using Action = MonitorOptions::Action;

// An argument that settles the action ends the reading, and what was read before it still counts:
// "--no-window", "--version", "--bogus" gives kVersion with no_window true and no error, because
// "--bogus" is not reached. Names must match in full, so "-h", "--no-window=1" and an empty
// argument are unknown options. Repeating "--no-window" is harmless, unlike repeating an option
// with a value.
TEST(MonitorOptionsTest, ParsesInOrder) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        bool no_window;
        // The whole message is expected, with the argument quoted as it was given; rows that do
        // not end in kBadOption expect it empty.
        const char* error;
    } const cases[] = {
        {{}, Action::kRun, false, ""},
        {{"--no-window"}, Action::kRun, true, ""},
        {{"--no-window", "--no-window"}, Action::kRun, true, ""},
        {{"--help"}, Action::kHelp, false, ""},
        {{"--no-window", "--version", "--bogus"}, Action::kVersion, true, ""},
        {{"--version", "--help"}, Action::kVersion, false, ""},
        {{"--bogus", "--help"}, Action::kBadOption, false, "unknown option '--bogus'"},
        {{"-h"}, Action::kBadOption, false, "unknown option '-h'"},
        {{"--no-window=1"}, Action::kBadOption, false, "unknown option '--no-window=1'"},
        {{"file.log"}, Action::kBadOption, false, "unknown option 'file.log'"},
        {{""}, Action::kBadOption, false, "unknown option ''"},
    };
    for (const Case& c : cases) {
        const MonitorOptions o = ParseMonitorOptions(c.args);
        // Prints the list with its strings quoted, so that an empty argument can be told from no
        // argument in a failure message.
        const std::string name = testing::PrintToString(c.args);
        EXPECT_EQ(o.action, c.action) << name;
        EXPECT_EQ(o.no_window, c.no_window) << name;
        EXPECT_EQ(o.error, c.error) << name;
    }
}

// The options with a value are taken wherever they stand, before the others; a bad one ends
// the parse at once, even after --help.
TEST(MonitorOptionsTest, ForwardOptions) {
    struct Case {
        // A value may follow as the next argument or after "=". The next argument is taken even
        // when it looks like an option: "--forward", "--no-window" complains about the value
        // '--no-window'. An empty value after "=" is still the value, so "--forward-queue=" does
        // not reach for the argument behind it.
        std::vector<std::string> args;
        // A bad value outranks what the second pass would find: "--bogus", "--forward-queue", "0"
        // reports the queue size, not the unknown option.
        Action action;
        const char* url;  // the target's URL, "" for none
        // It is 64 wherever no valid size was taken. Both ends of the range belong to it: 1048576
        // passes, while 0 and 1048577 are refused. A refused repetition leaves the first size, so
        // 8 followed by 9 expects 8.
        size_t queue_mib;
        // False in each row that fails on a value option, even where "--no-window" stands before
        // the bad one, since the parse ends before the second pass looks at the flags.
        bool no_window;
        const char* error;
    } const cases[] = {
        {{"--forward", "udp://host:514"}, Action::kRun, "udp://host:514", 64, false, ""},
        {{"--forward=tcp://host:601", "--no-window", "--forward-queue", "8"},
         Action::kRun,
         "tcp://host:601",
         8,
         true,
         ""},
        {{"--forward-queue=1048576"}, Action::kRun, "", 1048576, false, ""},
        {{"--help", "--forward", "relp://host:2514"},
         Action::kHelp,
         "relp://host:2514",
         64,
         false,
         ""},
        {{"--forward"}, Action::kBadOption, "", 64, false, "--forward needs a value"},
        {{"--forward-queue"}, Action::kBadOption, "", 64, false, "--forward-queue needs a value"},
        {{"--forward", "--no-window"},
         Action::kBadOption,
         "",
         64,
         false,
         "--forward '--no-window' is not udp://HOST:PORT, tcp://HOST:PORT or relp://HOST:PORT"},
        {{"--help", "--forward=ftp://host:21"},
         Action::kBadOption,
         "",
         64,
         false,
         "--forward 'ftp://host:21' is not udp://HOST:PORT, tcp://HOST:PORT or relp://HOST:PORT"},
        {{"--bogus", "--forward-queue", "0"},
         Action::kBadOption,
         "",
         64,
         false,
         "--forward-queue '0' is not a number of MiB from 1 to 1048576"},
        {{"--forward-queue=1048577"},
         Action::kBadOption,
         "",
         64,
         false,
         "--forward-queue '1048577' is not a number of MiB from 1 to 1048576"},
        {{"--forward-queue", "12x"},
         Action::kBadOption,
         "",
         64,
         false,
         "--forward-queue '12x' is not a number of MiB from 1 to 1048576"},
        {{"--forward-queue=", "--no-window"},
         Action::kBadOption,
         "",
         64,
         false,
         "--forward-queue '' is not a number of MiB from 1 to 1048576"},
        // Each value option once: a repetition is refused, not silently the last one taken.
        {{"--forward", "udp://a:514", "--forward", "udp://b:514"},
         Action::kBadOption,
         "udp://a:514",
         64,
         false,
         "--forward is given more than once"},
        {{"--forward=tcp://a:601", "--no-window", "--forward=tcp://a:601"},
         Action::kBadOption,
         "tcp://a:601",
         64,
         false,
         "--forward is given more than once"},
        {{"--help", "--forward-queue", "8", "--forward-queue=9"},
         Action::kBadOption,
         "",
         8,
         false,
         "--forward-queue is given more than once"},
    };
    for (const Case& c : cases) {
        const MonitorOptions o = ParseMonitorOptions(c.args);
        const std::string name = testing::PrintToString(c.args);
        EXPECT_EQ(o.action, c.action) << name;
        // The target is tested before it is dereferenced, because rows without a valid "--forward"
        // have none; those compare as "".
        EXPECT_EQ(o.forward.target ? o.forward.target->ToUrl() : "", c.url) << name;
        EXPECT_EQ(o.forward.queue_mib, c.queue_mib) << name;
        EXPECT_EQ(o.no_window, c.no_window) << name;
        EXPECT_EQ(o.error, c.error) << name;
    }
}

// --syslog takes a UDP and a TCP listener on IPv4, each at most once, wherever it stands.
TEST(MonitorOptionsTest, SyslogOptions) {
    struct Case {
        std::vector<std::string> args;
        // As with the forward options, a bad listener turns even a leading "--help" into
        // kBadOption.
        Action action;
        // They stand in command line order, not sorted by protocol: the row that gives tcp first
        // expects tcp first. A listener taken before the error is kept.
        const char* urls;  // the listeners' URLs, separated by blanks
        const char* error;
    } const cases[] = {
        {{"--syslog", "udp://127.0.0.1:5514"}, Action::kRun, "udp://127.0.0.1:5514", ""},
        {{"--syslog=tcp://0.0.0.0:601", "--no-window", "--syslog", "udp://localhost:5514"},
         Action::kRun,
         "tcp://0.0.0.0:601 udp://localhost:5514",
         ""},
        {{"--forward", "udp://h:514", "--syslog", "udp://127.0.0.1:514"},
         Action::kRun,
         "udp://127.0.0.1:514",
         ""},
        {{"--syslog"}, Action::kBadOption, "", "--syslog needs a value"},
        {{"--syslog", "relp://127.0.0.1:20514"},
         Action::kBadOption,
         "",
         "--syslog 'relp://127.0.0.1:20514' is not udp://ADDR:PORT or tcp://ADDR:PORT"},
        {{"--syslog=udp://[::1]:5514"},
         Action::kBadOption,
         "",
         "--syslog 'udp://[::1]:5514' is not udp://ADDR:PORT or tcp://ADDR:PORT"},
        {{"--help", "--syslog", "udp://127.0.0.1:0"},
         Action::kBadOption,
         "",
         "--syslog 'udp://127.0.0.1:0' is not udp://ADDR:PORT or tcp://ADDR:PORT"},
        {{"--syslog", "tcp://a:1", "--syslog", "tcp://b:2"},
         Action::kBadOption,
         "tcp://a:1",
         "--syslog 'tcp://b:2': tcp is given twice"},
    };
    for (const Case& c : cases) {
        const MonitorOptions o = ParseMonitorOptions(c.args);
        const std::string name = testing::PrintToString(c.args);
        std::string urls;
        for (const SyslogListen& listen : o.forward.syslog) {
            // The parentheses matter: without them the conditional would take in the whole sum,
            // and the first URL would be dropped. No listener leaves "", and two are joined by one
            // blank with none in front.
            urls += (urls.empty() ? "" : " ") + listen.ToUrl();
        }
        EXPECT_EQ(o.action, c.action) << name;
        EXPECT_EQ(urls, c.urls) << name;
        EXPECT_EQ(o.error, c.error) << name;
    }
}

}  // namespace
