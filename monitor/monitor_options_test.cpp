#include "monitor/monitor_options.h"

#include <gtest/gtest.h>

namespace {

using Action = MonitorOptions::Action;

TEST(MonitorOptionsTest, ParsesInOrder) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        bool no_window;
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
        const std::string name = testing::PrintToString(c.args);
        EXPECT_EQ(o.action, c.action) << name;
        EXPECT_EQ(o.no_window, c.no_window) << name;
        EXPECT_EQ(o.error, c.error) << name;
    }
}

}  // namespace
