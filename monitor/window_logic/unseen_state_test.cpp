/*
 * Drives the unseen counts through a run of page changes and arrivals, then checks the texts made
 * from them. The first test shares one state across all its steps, so each expected row builds on
 * those before it. The text tests use counts on both sides of the comma grouping and of the
 * singular "error".
 */
#include "monitor/window_logic/unseen_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace monitor {
namespace {

TEST(UnseenStateTest, CountsAreSetAndClearedAsPagesAreShown) {
    // Each step: the page shown (or -1, the window hidden) and lines arriving, then the
    // unseen counts of the three channels and whether the tray shows an error.
    struct Step {
        const char* name;
        // -1 is itself a valid argument of Show, so another value has to mean no call.
        int show;     // -2: leave as it is
        int channel;  // lines arrive here (-1: none)
        uint64_t lines;
        uint64_t errors;
        std::vector<uint64_t> unseen;
        std::vector<uint64_t> unseen_errors;
        bool tray_error;
    };
    // The order of the rows matters: 120000 lines and then 3 more give the 120003 that stays until
    // page 2 is shown.
    static const Step steps[] = {
        {"hidden at first: everything is unseen", -2, 0, 5, 0, {5, 0, 0}, {0, 0, 0}, false},
        {"page 0 shown clears it", 0, -1, 0, 0, {0, 0, 0}, {0, 0, 0}, false},
        {"lines on the shown page are seen", -2, 0, 7, 1, {0, 0, 0}, {0, 0, 0}, false},
        {"a hidden channel counts", -2, 2, 120000, 0, {0, 0, 120000}, {0, 0, 0}, false},
        {"an error there marks it", -2, 2, 3, 2, {0, 0, 120003}, {0, 0, 2}, true},
        {"the window goes to the tray", -1, 0, 4, 0, {4, 0, 120003}, {0, 0, 2}, true},
        {"showing page 2 clears only it", 2, 1, 1, 1, {4, 1, 0}, {0, 1, 0}, true},
        {"and page 1 the last error", 1, -1, 0, 0, {4, 0, 0}, {0, 0, 0}, false},
        {"channels out of range change nothing", -2, 9, 1, 1, {4, 0, 0}, {0, 0, 0}, false},
    };
    UnseenState state(3);
    for (const Step& s : steps) {
        // The page changes before the lines arrive, so in a row with both the arrival is judged
        // against the new page.
        if (s.show != -2) state.Show(s.show);
        // Channel 9 does reach Add, which must ignore it; only negative channels are held back
        // here.
        if (s.channel >= 0) state.Add(s.channel, s.lines, s.errors);
        std::vector<uint64_t> unseen, errors;
        for (int c = 0; c < 3; ++c) {
            unseen.push_back(state.GetUnseen(c));
            errors.push_back(state.GetUnseenErrors(c));
        }
        EXPECT_EQ(unseen, s.unseen) << s.name;
        EXPECT_EQ(errors, s.unseen_errors) << s.name;
        EXPECT_EQ(state.AnyUnseenError(), s.tray_error) << s.name;
    }
}

// Channel 0 is in front and collects nothing, so its caption stays plain and the tooltip leaves it
// out.
TEST(UnseenStateTest, CaptionsAndTooltip) {
    UnseenState state(3);
    state.Show(0);
    state.Add(1, 120000, 0);
    state.Add(2, 1234, 1);
    EXPECT_EQ(state.Caption("Main", 0), "Main");
    EXPECT_EQ(state.Caption("Second", 1), "Second (120,000)");
    EXPECT_EQ(state.Caption("DB", 2), "DB (1,234, 1 error)");
    // One more line that is also an error turns 1,234 into 1,235 and "1 error" into "2 errors".
    state.Add(2, 1, 1);
    EXPECT_EQ(state.Caption("DB", 2), "DB (1,235, 2 errors)");
    EXPECT_EQ(state.TrayTip({"Main", "Second", "DB"}),
              "Logvane\nSecond: 120,000 unseen\nDB: 1,235 unseen, 2 errors");
    // Showing one page after the other empties both counts, as a cleared page stays cleared when
    // the next one comes to the front.
    state.Show(1);
    state.Show(2);
    EXPECT_EQ(state.TrayTip({"Main", "Second", "DB"}), "Logvane");
}

TEST(UnseenStateTest, GroupsDigits) {
    struct Case {
        uint64_t value;
        const char* text;
    };
    // The values sit around the group limits: 999 takes no comma, 1000 takes the first, and 123456
    // must not begin with one.
    static const Case cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}};
    for (const Case& c : cases) EXPECT_EQ(GroupDigits(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace monitor
