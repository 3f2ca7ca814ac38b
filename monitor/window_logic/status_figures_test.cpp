/*
 * Pins the exact limits of the low-space warning and the rounding of byte counts to text, through
 * two tables whose failures name their row.
 */
#include "monitor/window_logic/status_figures.h"

#include <gtest/gtest.h>

namespace monitor {
namespace {

TEST(StatusFiguresTest, LowSpaceUnderOneGibibyteOrFivePercent) {
    const uint64_t kGiB = uint64_t{1} << 30;
    struct Case {
        const char* name;
        uint64_t available;
        uint64_t capacity;
        bool low;
    };
    // Five percent of 100 GiB is 5 GiB, so one byte less warns while the exact figure does not.
    static const Case cases[] = {
        {"just under 1 GiB on a small disk", kGiB - 1, 2 * kGiB, true},
        {"exactly 1 GiB of 10 GiB", kGiB, 10 * kGiB, false},
        {"5 % exactly", 5 * kGiB, 100 * kGiB, false},
        {"just under 5 %", 5 * kGiB - 1, 100 * kGiB, true},
        {"plenty", 50 * kGiB, 100 * kGiB, false},
        {"unknown capacity", 2 * kGiB, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLowSpace(c.available, c.capacity), c.low) << c.name;
}

TEST(StatusFiguresTest, FormatsBytes) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    // Rounding can move a figure up a unit: 1048525 / 1024 is about 1023.9502, which one decimal
    // would show as 1024.0.
    static const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {10 * 1024 * 1024 - 1, "10.0 MiB"},
        {1048524, "1023.9 KiB"},
        {1048525, "1.0 MiB"},  // 1023.95 KiB would round to 1024.0
        {uint64_t{3} << 40, "3.0 TiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace monitor
