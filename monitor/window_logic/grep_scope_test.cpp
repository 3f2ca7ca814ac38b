/*
 * Runs a real search over log files written to a temporary folder and, separately, pushes rows
 * through the queue from a second thread. The search test takes the path from settings to screen:
 * the settings give a query, the query drives both the grep and the finder, and each hit becomes a
 * row inside the callback. The queue test first drains a producer, then fills the queue with no
 * reader, closes it and opens it again.
 */
#include "monitor/window_logic/grep_scope.h"

#include <gtest/gtest.h>

#include <thread>

#include "monitor/grep/day_file.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

// The query covers the channels in use; each hit becomes a row with its time and its match.
TEST(GrepScopeTest, SearchesEveryChannelInUseIntoRows) {
    TempDir dir;
    CSetting settings;
    SetDefaultSettings(settings);
    settings.LogRoot = dir.Path();
    settings.LogMax = 2;
    settings.Log[0] = {"Db", "db", "DB", 30};
    settings.Log[1] = {"Net", "net", "NE", 30};
    // LogMax is 2, so this third entry is out of use. It shares the db folder and its file holds a
    // matching line, which would show up as an extra row if the query took it in.
    settings.Log[2] = {"Unused", "db", "UN", 30};
    dir.Write("db/DB20260314.log", "[10:00:02.000]:db Timeout\r\n");
    dir.Write("db/UN20260314.log", "[10:00:00.000]:unused timeout\r\n");
    dir.Write("net/NE20260313.log", "[23:59:59.999]:net timeout\r\n");
    const int day = *DayFromDate(2026, 3, 14);
    const MergedGrepQuery query =
        monitor::AllChannelsQuery(settings, "timeout", false, false, day - 1, day, false);
    ASSERT_EQ(query.channels.size(), 2u);
    MergedGrep grep(query);
    LineFinder finder(query.what, query.options);
    std::vector<monitor::GrepHitRow> rows;
    grep.Run(
        [&](const MergedGrepHit& hit) {
            rows.push_back(monitor::MakeHitRow(hit, query.channels[hit.channel].caption, finder));
            return true;
        },
        {});
    ASSERT_EQ(rows.size(), 2u);
    // Rows come in time order across channels: Net is second in the settings, but its line is ten
    // hours older.
    EXPECT_EQ(rows[0].caption, "Net");
    EXPECT_EQ(rows[0].time, "2026-03-13 23:59:59.999");
    EXPECT_EQ(rows[0].file, dir / "net/NE20260313.log");
    EXPECT_EQ(rows[1].caption, "Db");
    EXPECT_EQ(rows[1].line, 1u);
    EXPECT_EQ(rows[1].text.substr(rows[1].mark_begin, rows[1].mark_length), "Timeout");
    EXPECT_FALSE(monitor::IsArchiveEntry(rows[1].file));
    EXPECT_TRUE(monitor::IsArchiveEntry("/l/db/DB20260314-001.zip/DB20260314-001.log"));
}

// A searching thread that finds far more hits than the bound hands all of them over in order,
// waiting while the window has not taken them; closing the queue ends a waiting push.
TEST(GrepScopeTest, QueueBoundsTheWaitingRows) {
    monitor::GrepHitQueue queue(100);
    constexpr uint64_t kRows = 20'000;
    std::thread searching([&queue] {
        for (uint64_t i = 1; i <= kRows; ++i) {
            monitor::GrepHitRow row;
            row.line = i;
            ASSERT_TRUE(queue.Push(std::move(row)));
        }
    });
    uint64_t next = 1;
    while (next <= kRows) {
        const std::vector<monitor::GrepHitRow> rows = queue.Take(37);
        EXPECT_LE(rows.size(), 37u);
        for (const monitor::GrepHitRow& row : rows) ASSERT_EQ(row.line, next++);
        if (rows.empty()) std::this_thread::yield();
    }
    searching.join();

    std::thread blocked([&queue] {
        for (int i = 0; i < 101; ++i) {
            if (!queue.Push(monitor::GrepHitRow{})) return;
        }
        ADD_FAILURE() << "the 101st push did not wait";
    });
    // The queue holds 100 rows and nobody takes any now, so push 101 can return only through this
    // close. It must come before the join, which would otherwise never end.
    queue.Close();
    blocked.join();
    queue.Reset();
    EXPECT_TRUE(queue.Take(1000).empty());
    EXPECT_TRUE(queue.Push(monitor::GrepHitRow{}));
}

}  // namespace
