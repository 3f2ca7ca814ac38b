/*
 * Pins down the channel-picking arithmetic with tables of inputs and expected results, and the
 * row-fit test with direct calls. Both tables run on after a failed row, and the streamed inputs
 * tell which row it was.
 */
#include "monitor/window_logic/channel_picker.h"

#include <gtest/gtest.h>

namespace monitor {
namespace {

TEST(ChannelPickerTest, StepWrapsAtBothEnds) {
    struct Case {
        int current;
        int count;
        int step;
        int expected;
    };
    // Steps larger than the count wrap as well: 3 + 9 = 12 is 0 modulo 4, and 0 - 9 = -9 comes
    // round to 3.
    static const Case kCases[] = {
        {0, 20, 1, 1}, {19, 20, 1, 0}, {0, 20, -1, 19}, {5, 20, -1, 4},
        {0, 1, 1, 0},  {0, 1, -1, 0},  {3, 4, 9, 0},    {0, 4, -9, 3},
        {-1, 4, 1, 0}, {7, 4, -1, 0},  {0, 0, 1, -1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(StepChannel(c.current, c.count, c.step), c.expected)
            << c.current << " of " << c.count << " by " << c.step;
    }
}

TEST(ChannelPickerTest, DigitsPickTheFirstNineChannels) {
    struct Case {
        int digit;
        int count;
        int expected;
    };
    static const Case kCases[] = {
        {1, 20, 0}, {9, 20, 8}, {3, 3, 2}, {4, 3, -1}, {0, 20, -1}, {10, 20, -1}, {1, 0, -1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ChannelOfDigit(c.digit, c.count), c.expected) << c.digit << " of " << c.count;
    }
}

TEST(ChannelPickerTest, PartsFitWhenTheirWidthsAddUpToTheRow) {
    EXPECT_TRUE(FitsOneRow({}, 0));
    EXPECT_TRUE(FitsOneRow({100, 200, 300}, 600));
    EXPECT_FALSE(FitsOneRow({100, 200, 300}, 599));
    // 20 parts of 60 pixels need 1200.
    EXPECT_FALSE(FitsOneRow(std::vector<int>(20, 60), 1000));
    // Widths that would overflow an int still add up.
    EXPECT_FALSE(FitsOneRow({2'000'000'000, 2'000'000'000}, 2'100'000'000));
}

}  // namespace
}  // namespace monitor
