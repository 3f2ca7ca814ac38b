#include "storage/file_container.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_clock.h"

namespace {

using testsupport::TempDir;

// A file of `folder` last written `age` seconds before `now`.
std::string MakeAged(const TempDir& dir, const std::string& name, std::time_t now, int64_t age) {
    const std::string path = dir.Write(name, "old");
    const timespec times[2] = {{now - age, 0}, {now - age, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
}

struct FileContainerTest : ::testing::Test {
    TempDir dir;
    TestClock clock;
    FileContainerTest() {
        clock.now = TestClock::Local(2024, 3, 7);
        clock.tick = 0xFFFFFF00u;  // the schedule must survive the tick's wrap
    }

    CLogFile* AddChannel(CFileContainer& files, int channel) {
        auto file = std::make_unique<CLogFile>(dir / ("CH" + std::to_string(channel)), "MA", 1, 1,
                                               clock.clock);
        file->SetHandOff({});
        return files.Add(std::move(file));
    }
    // A channel whose folder lies below the plain file `blocker`: its writes fail until the
    // file is removed; it then writes to `blocker`/LOG.
    CLogFile* AddBlockedChannel(CFileContainer& files, const std::string& blocker) {
        return files.Add(std::make_unique<CLogFile>(blocker + "/LOG", "MA", 1, 1, clock.clock));
    }
    std::string FileOf(int channel) {
        return TempDir::Read(dir / ("CH" + std::to_string(channel) + "/MA20240307-001.log"));
    }
    bool Exists(const std::string& path) { return std::filesystem::exists(path); }
};

// Flush passes write one channel per tick and start 250 ms after the previous pass ended;
// retention passes start at the first tick and then 24 hours after the previous one ended.
TEST_F(FileContainerTest, RunsFlushAndRetentionOnTheTickSchedule) {
    CFileContainer files(clock.clock);
    for (int channel = 0; channel < 3; ++channel) {
        AddChannel(files, channel)->Pending().Add("line " + std::to_string(channel));
    }
    std::vector<std::string> old_files;
    for (int channel = 0; channel < 3; ++channel) {
        old_files.push_back(MakeAged(dir, "CH" + std::to_string(channel) + "/MA20240301-001.zip",
                                     clock.now, 86401));
    }
    auto tick = [&](uint32_t ms) {
        clock.tick += ms;
        files.OnTick();
    };

    // Retention: channel 0 at the first tick, then one channel per tick.
    tick(10);
    EXPECT_FALSE(Exists(old_files[0]));
    EXPECT_TRUE(Exists(old_files[1]));
    tick(10);
    EXPECT_FALSE(Exists(old_files[1]));
    tick(10);
    EXPECT_FALSE(Exists(old_files[2]));
    tick(10);  // ends the retention pass at 40 ms

    // Flush: nothing before 250 ms after construction.
    tick(200);
    EXPECT_EQ(FileOf(0), "");
    tick(9);  // 249 ms
    EXPECT_EQ(FileOf(0), "");
    tick(1);  // 250 ms
    EXPECT_EQ(FileOf(0), "line 0\r\n");
    EXPECT_EQ(FileOf(1), "");
    tick(10);
    EXPECT_EQ(FileOf(1), "line 1\r\n");
    tick(10);
    EXPECT_EQ(FileOf(2), "line 2\r\n");
    tick(10);  // 280 ms: the pass ends here

    files.GetFile(0)->Pending().Add("next");
    tick(249);
    EXPECT_EQ(FileOf(0), "line 0\r\n");
    tick(1);  // 250 ms after the end of the last pass
    EXPECT_EQ(FileOf(0), "line 0\r\nnext\r\n");

    // The next retention pass: 24 hours after the tick that ended the previous one (40 ms).
    const std::string again = MakeAged(dir, "CH0/MA20240302-001.log", clock.now, 86401);
    clock.tick = 0xFFFFFF00u + 40 + CFileContainer::kRetentionIntervalMs - 1;
    files.OnTick();
    EXPECT_TRUE(Exists(again));
    clock.tick += 1;
    files.OnTick();
    EXPECT_FALSE(Exists(again));
}

// A flood is written one bounded batch per tick: while a channel has a backlog the next pass
// starts in the tick that ends the last one, the other channels with lines keep their turn in
// channel order, idle channels take no tick, and once nothing is left the next pass waits
// 250 ms again.
TEST_F(FileContainerTest, WritesFloodInBoundedBatchesAcrossTicks) {
    CFileContainer files(clock.clock);
    CLogFile* flooded = AddChannel(files, 0);
    AddChannel(files, 1);  // idle
    CLogFile* other = AddChannel(files, 2);
    std::vector<std::string> lines;
    for (int i = 0; i < 2600; ++i) {
        std::string line = std::to_string(i) + " ";
        line.resize(1000, 'f');
        lines.push_back(line);
    }
    std::string expected;
    for (const std::string& line : lines) expected += line + "\r\n";
    ASSERT_GT(expected.size(), 2 * CFileContainer::kTickBatchBytes);
    ASSERT_LT(expected.size(), 3 * CFileContainer::kTickBatchBytes);
    std::vector<std::string> batch = lines;
    flooded->Pending().AddBatch(batch);
    other->Pending().Add("other 1");

    // What each tick from 250 ms on writes.
    struct Step {
        uint32_t ms;
        bool flood_batch;        // channel 0 got one more batch
        const char* other_file;  // channel 2's file after the tick
    };
    const Step steps[] = {
        {250, true, ""},                         // the first pass: channel 0, first batch
        {260, false, "other 1\r\n"},             // channel 1 is idle, so channel 2 now
        {270, true, "other 1\r\n"},              // the pass ends with a backlog: next pass
        {280, true, "other 1\r\n"},              // nothing else waits: the last batch
        {290, false, "other 1\r\nother 2\r\n"},  // channel 2 in the same pass, its new line
        {300, false, "other 1\r\nother 2\r\n"},  // end, nothing left: back to 250 ms
        {310, false, "other 1\r\nother 2\r\n"},
    };
    auto tick_to = [&](uint32_t ms) {
        clock.tick = 0xFFFFFF00u + ms;
        files.OnTick();
    };
    for (uint32_t ms = 10; ms < 250; ms += 10) tick_to(ms);
    EXPECT_EQ(FileOf(0), "");
    size_t written = 0;
    for (const Step& step : steps) {
        tick_to(step.ms);
        if (step.ms == 280) other->Pending().Add("other 2");
        const std::string file0 = FileOf(0);
        ASSERT_LE(file0.size(), expected.size()) << step.ms;
        EXPECT_EQ(file0, expected.substr(0, file0.size())) << step.ms;
        if (step.flood_batch) {
            EXPECT_GT(file0.size(), written) << step.ms;
            EXPECT_LE(file0.size() - written, CFileContainer::kTickBatchBytes) << step.ms;
        } else {
            EXPECT_EQ(file0.size(), written) << step.ms;
        }
        written = file0.size();
        EXPECT_EQ(FileOf(2), step.other_file) << step.ms;
    }
    EXPECT_EQ(FileOf(0), expected);
    EXPECT_FALSE(flooded->HasUnwritten());
    EXPECT_EQ(FileOf(1), "");

    // No backlog: the next pass starts 250 ms after the one that ended at 300 ms.
    flooded->Pending().Add("calm");
    tick_to(549);
    EXPECT_EQ(FileOf(0), expected);
    tick_to(550);
    EXPECT_EQ(FileOf(0), expected + "calm\r\n");
}

TEST_F(FileContainerTest, FlushesEveryChannelWhenDestroyed) {
    auto files = std::make_unique<CFileContainer>(clock.clock);
    for (int channel = 0; channel < CFileContainer::kMaxFiles; ++channel) {
        ASSERT_NE(AddChannel(*files, channel), nullptr);
    }
    EXPECT_EQ(AddChannel(*files, 20), nullptr);
    EXPECT_EQ(files->GetCount(), CFileContainer::kMaxFiles);
    EXPECT_EQ(files->GetFile(20), nullptr);
    EXPECT_EQ(files->GetFolder(3), dir / "CH3");
    EXPECT_EQ(files->GetCurrentPath(3), dir / "CH3/MA20240307-001.log");
    EXPECT_EQ(files->GetCurrentPath(20), "");

    // Channel 0 has a backlog of several batches: all of it is written too.
    std::vector<std::string> backlog(3000, std::string(999, 'b'));
    files->GetFile(0)->Pending().AddBatch(backlog);
    for (int channel = 0; channel < CFileContainer::kMaxFiles; ++channel) {
        files->GetFile(channel)->Pending().Add("stop " + std::to_string(channel));
    }
    files.reset();
    std::string before_stop;
    for (int i = 0; i < 3000; ++i) before_stop += std::string(999, 'b') + "\r\n";
    for (int channel = 0; channel < CFileContainer::kMaxFiles; ++channel) {
        EXPECT_EQ(FileOf(channel),
                  (channel == 0 ? before_stop : "") + "stop " + std::to_string(channel) + "\r\n")
            << channel;
    }
}

// NeedsTick is what lets an idle monitor skip its ticks: it must be true whenever a skipped
// tick would have written, deleted or retried something.
TEST_F(FileContainerTest, NeedsTickOnlyWhileSomethingIsLeftToDo) {
    CFileContainer files(clock.clock);
    const std::string blocker = dir.Write("blocked", "a plain file");
    CLogFile* blocked = AddBlockedChannel(files, blocker);
    CLogFile* open = AddChannel(files, 1);
    auto tick_until_idle = [&] {
        int ticks = 0;
        while (files.NeedsTick() && ticks < 1000) {
            clock.tick += 10;
            files.OnTick();
            ++ticks;
        }
        return ticks;
    };
    EXPECT_TRUE(files.NeedsTick()) << "the retention pass of the start";
    EXPECT_GT(tick_until_idle(), 0);
    EXPECT_FALSE(files.NeedsTick());

    open->Pending().Add("one");
    EXPECT_TRUE(files.NeedsTick()) << "a line waits";
    clock.tick += 100000;  // a long quiet spell: the flush pass starts with the first tick
    files.OnTick();
    EXPECT_EQ(FileOf(1), "one\r\n");
    tick_until_idle();
    EXPECT_FALSE(files.NeedsTick());

    // A write that fails keeps its lines and the ticks that retry it.
    blocked->Pending().Add("waits");
    EXPECT_EQ(tick_until_idle(), 1000);
    std::filesystem::remove(blocker);
    tick_until_idle();
    EXPECT_EQ(TempDir::Read(blocker + "/LOG/MA20240307-001.log"), "waits\r\n");
    EXPECT_FALSE(files.NeedsTick());

    // The retention pass is due 24 hours after the last one ended, traffic or not.
    clock.tick += CFileContainer::kRetentionIntervalMs - 1000;
    EXPECT_TRUE(files.NeedsTick());
    const std::string old_zip = MakeAged(dir, "CH1/MA20240301-001.zip", clock.now, 86401);
    tick_until_idle();
    EXPECT_FALSE(Exists(old_zip));
}

// FlushAll counts the channels that made progress, so that a shutdown loop over it ends when
// a folder cannot be written.
TEST_F(FileContainerTest, FlushAllCountsChannelsThatWrote) {
    CFileContainer files(clock.clock);
    const std::string blocker = dir.Write("blocked", "a plain file");
    CLogFile* blocked = AddBlockedChannel(files, blocker);
    CLogFile* open = AddChannel(files, 1);
    AddChannel(files, 2);  // nothing pending
    blocked->Pending().Add("waits");
    open->Pending().Add("goes");
    EXPECT_EQ(files.FlushAll(), 1);
    EXPECT_EQ(files.FlushAll(), 0);
    EXPECT_TRUE(blocked->HasUnwritten());
    std::filesystem::remove(blocker);
    EXPECT_EQ(files.FlushAll(), 1);
    EXPECT_EQ(TempDir::Read(blocker + "/LOG/MA20240307-001.log"), "waits\r\n");
    EXPECT_EQ(FileOf(1), "goes\r\n");
}

}  // namespace
