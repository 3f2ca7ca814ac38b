#include "reception/drop_count.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DropCountTest, CountsWhatTheSystemCounterAdvancedOverItsWrapAround) {
    struct Case {
        const char* name;
        std::vector<uint32_t> readings;
        std::vector<uint32_t> reported;  // what each reading returns
        uint64_t total;
    };
    const uint32_t kHalf = 0x7FFFFFFF;  // the largest step one reading can make
    static const Case cases[] = {
        {"no drops", {0, 0, 0}, {0, 0, 0}, 0},
        {"first drops", {0, 5}, {0, 5}, 5},
        {"growth in steps", {3, 3, 10, 1000}, {3, 0, 7, 990}, 1000},
        {"an older reading adds nothing", {10, 7, 10, 12}, {10, 0, 0, 2}, 12},
        {"wrap past the top", {kHalf, 2 * kHalf, 3}, {kHalf, kHalf, 5}, UINT64_C(4294967299)},
        {"to the top, then 0",
         {kHalf, 2 * kHalf, UINT32_MAX, 0},
         {kHalf, kHalf, 1, 1},
         UINT64_C(4294967296)},
        {"more than half ahead is an older reading", {kHalf + 1, 1}, {0, 1}, 1},
    };
    for (const Case& c : cases) {
        DropCount count;
        std::vector<uint32_t> reported;
        for (uint32_t reading : c.readings) reported.push_back(count.Observe(reading));
        EXPECT_EQ(reported, c.reported) << c.name;
        EXPECT_EQ(count.GetTotal(), c.total) << c.name;
    }
}

TEST(DropCountTest, MarkerText) {
    EXPECT_EQ(DropMarkerText(1234), "***** 1234 datagrams dropped by the system *****");
    EXPECT_EQ(DropMarkerText(1), "***** 1 datagram dropped by the system *****");
}

TEST(DropReportGateTest, ReportsAtOnceThenAtMostOncePerMinute) {
    struct Step {
        uint64_t total;
        int64_t now_ms;
        int64_t report;   // -1: nothing
        int64_t wait_ms;  // WaitMs() after the step
    };
    static const Step steps[] = {
        {0, 0, -1, -1},        // nothing dropped
        {7, 1000, 7, -1},      // the first drops at once
        {9, 2000, -1, 59000},  // held back
        {15, 60999, -1, 1},    // still within the minute
        {15, 61000, 8, -1},    // a minute after the last report: what came since
        {15, 200000, -1, -1},  // nothing new
        {16, 200001, 1, -1},   // long after the last report: at once
    };
    DropReportGate gate;
    for (const Step& s : steps) {
        const auto report = gate.Take(s.total, s.now_ms);
        EXPECT_EQ(report ? static_cast<int64_t>(*report) : -1, s.report) << "at " << s.now_ms;
        EXPECT_EQ(gate.WaitMs(s.total, s.now_ms), s.wait_ms) << "at " << s.now_ms;
    }
    EXPECT_EQ(gate.TakeRest(20).value_or(0), 4u) << "at stop, whatever the interval";
    EXPECT_FALSE(gate.TakeRest(20));
}

}  // namespace
