#include "monitor/window_logic/rate_buckets.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace monitor {
namespace {

TEST(RateBucketsTest, OneBucketPerSecondOverTenMinutes) {
    RateBuckets rate;
    int64_t now = 1'000'000;  // the clock: seconds that the test moves
    rate.AddLines(now, 300);
    rate.AddPageLines(now, 2, 1, 0);
    rate.AddLines(now, 200);
    rate.AddPageLines(now, 1, 0, 290);  // the first line of the second stays
    ++now;
    EXPECT_EQ(rate.LinesPerSecond(now), 500u) << "the last whole second";
    rate.AddLines(now + 2, 7);  // a silent second between

    const std::vector<RateBucket> window = rate.Window(now + 2);
    ASSERT_EQ(window.size(), 600u);
    EXPECT_EQ(window.back().second, now + 2);
    EXPECT_EQ(window.back().lines, 7u);
    EXPECT_EQ(window[599 - 3].lines, 500u);
    EXPECT_EQ(window[599 - 3].warnings, 3u);
    EXPECT_EQ(window[599 - 3].errors, 1u);
    EXPECT_EQ(window[599 - 3].first_line, 0);
    EXPECT_EQ(window[599 - 2].lines, 0u);
    EXPECT_EQ(window[599 - 2].first_line, -1);
    EXPECT_EQ(rate.Peak(now + 2), 500u);

    // Table: the clock moves on; what the window still holds of the 500-line second.
    struct Case {
        int64_t later;  // seconds after that second
        uint64_t held;
    };
    static const Case cases[] = {{1, 500}, {599, 500}, {600, 0}, {1200, 0}, {100000, 0}};
    for (const Case& c : cases) {
        const int64_t at = now - 1 + c.later;
        EXPECT_EQ(rate.Window(at).front().second, at - 599) << c.later;
        uint64_t held = 0;
        for (const RateBucket& b : rate.Window(at)) held += b.second == now - 1 ? b.lines : 0;
        EXPECT_EQ(held, c.held) << c.later;
    }
}

TEST(RateBucketsTest, AReusedSlotStartsEmptyAndAnOlderSecondJoinsTheNewest) {
    RateBuckets rate;
    rate.AddLines(10, 5);
    rate.AddLines(610, 3);  // the same slot, ten minutes later
    EXPECT_EQ(rate.Window(610).back().lines, 3u);
    EXPECT_EQ(rate.Peak(610), 3u);
    rate.AddLines(600, 4);  // the clock went back: counted in the newest second
    EXPECT_EQ(rate.Window(610).back().lines, 7u);
    EXPECT_EQ(rate.LinesPerSecond(611), 7u);
    EXPECT_EQ(RateBuckets().Peak(0), 1u) << "an empty chart keeps a scale";
}

TEST(DayCountTest, StartsAgainAtMidnight) {
    DayCount today;
    today.Add(20261214, 100);
    today.Add(20261214, 20);
    EXPECT_EQ(today.Get(20261214), 120u);
    EXPECT_EQ(today.Get(20261215), 0u) << "a new day before its first line";
    today.Add(20261215, 3);
    EXPECT_EQ(today.Get(20261215), 3u);
}

// A chart narrower than the seconds it shows joins them to bars that stay put as time goes on.
TEST(RateBucketsTest, SecondsJoinToBarsOfAFixedPlace) {
    RateBuckets rate;
    rate.AddLines(1001, 5);
    rate.AddPageLines(1001, 1, 2, 40);
    rate.AddLines(1002, 7);
    rate.AddPageLines(1002, 0, 1, 45);
    rate.AddLines(1003, 200);
    for (const int64_t now : {int64_t{1003}, int64_t{1004}, int64_t{1005}}) {
        const std::vector<RateBucket> bars = JoinSeconds(rate.Window(now), 3);
        uint64_t lines = 0;
        for (const RateBucket& bar : bars) lines += bar.lines;
        EXPECT_EQ(lines, 212u) << now;
        // Seconds 999, 1000 and 1001 share a bar; 1002, 1003 and 1004 the next.
        const auto bar_at = [&bars](int64_t second) {
            const auto it = std::find_if(bars.begin(), bars.end(), [second](const RateBucket& b) {
                return b.second == second;
            });
            return it == bars.end() ? RateBucket{} : *it;
        };
        EXPECT_EQ(bar_at(999).lines, 5u) << now;
        EXPECT_EQ(bar_at(999).errors, 2u) << now;
        EXPECT_EQ(bar_at(999).warnings, 1u) << now;
        EXPECT_EQ(bar_at(999).first_line, 40) << now;
        EXPECT_EQ(bar_at(1002).lines, 207u) << now;
        EXPECT_EQ(bar_at(1002).first_line, 45) << now;
        EXPECT_EQ(bar_at(1001).second, 0) << now << ": no bar of its own";
        EXPECT_LE(bars.size(), 201u) << now;
    }
    EXPECT_EQ(JoinSeconds(rate.Window(1003), 1).size(), 600u);
}

TEST(CountLevelsTest, OnlyLevelWordsCount) {
    const std::vector<std::string> lines = {
        "ERROR first", "[12:00:00.000]:Error: x", "WARN y", "NOERROR", "FATAL z", "plain",
        "Warning"};
    const LevelCount all = CountLevels(lines, 0);
    EXPECT_EQ(all.errors, 3u);
    EXPECT_EQ(all.warnings, 2u);
    const LevelCount tail = CountLevels(lines, 5);
    EXPECT_EQ(tail.errors, 0u);
    EXPECT_EQ(tail.warnings, 1u);
}

}  // namespace
}  // namespace monitor
