#include "archiver/archiver_form.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiverFormTest, ChannelCellsFillTwoColumnsOfTen) {
    struct Case {
        int index, column, row;
    } const cases[] = {{0, 0, 0}, {9, 0, 9}, {10, 1, 0}, {11, 1, 1}, {19, 1, 9}};
    for (const Case& c : cases) {
        ChannelCell cell = GetChannelCell(c.index);
        EXPECT_EQ(cell.column, c.column) << c.index;
        EXPECT_EQ(cell.row, c.row) << c.index;
    }
}

// "All" gives every channel in use its state; a channel box never changes "All"; channels
// beyond the count stay unticked whatever is asked.
TEST(ArchiverFormTest, AllTicksEveryChannelAndNeverTheOtherWay) {
    ChannelTicks ticks(11);
    EXPECT_TRUE(ticks.All());
    for (int i = 0; i < kArchiverChannels; ++i) EXPECT_EQ(ticks.Channel(i), i < 11) << i;

    ticks.SetAll(false);
    for (int i = 0; i < kArchiverChannels; ++i) EXPECT_FALSE(ticks.Channels()[i]) << i;
    ticks.SetChannel(3, true);
    ticks.SetChannel(11, true);
    ticks.SetChannel(-1, true);
    EXPECT_FALSE(ticks.All());
    for (int i = 0; i < kArchiverChannels; ++i) EXPECT_EQ(ticks.Channels()[i], i == 3) << i;

    ticks.SetAll(true);
    ticks.SetChannel(0, false);
    EXPECT_TRUE(ticks.All());
    EXPECT_FALSE(ticks.Channel(0));
    EXPECT_TRUE(ticks.Channel(10));

    EXPECT_EQ(ChannelTicks(0).Count(), 1);
    EXPECT_EQ(ChannelTicks(25).Count(), 20);
}

TEST(ArchiverFormTest, BarSpanShowsThePositionWithinTheRange) {
    struct Case {
        int32_t position, range, maximum, value;
    } const cases[] = {
        {0, 5, 4, 0},  {3, 5, 4, 3},  // within
        {4, 5, 4, 4},  {5, 5, 4, 4},  // the last chunk and the final position: full
        {0, 1, 1, 0},  {1, 1, 1, 1},  // one small entry: a bar, not "busy"
        {-3, 5, 4, 0},
    };
    for (const Case& c : cases) {
        BarSpan span = GetBarSpan(c.position, c.range);
        EXPECT_EQ(span.maximum, c.maximum) << c.position << "/" << c.range;
        EXPECT_EQ(span.value, c.value) << c.position << "/" << c.range;
    }
}

}  // namespace
