#include "storage/file_container.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/test_clock.h"
#include "tests/support/temp_dir.h"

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

    for (int channel = 0; channel < CFileContainer::kMaxFiles; ++channel) {
        files->GetFile(channel)->Pending().Add("stop " + std::to_string(channel));
    }
    files.reset();
    for (int channel = 0; channel < CFileContainer::kMaxFiles; ++channel) {
        EXPECT_EQ(FileOf(channel), "stop " + std::to_string(channel) + "\r\n") << channel;
    }
}

// FlushAll counts the channels that made progress, so that a shutdown loop over it ends when
// a folder cannot be written.
TEST_F(FileContainerTest, FlushAllCountsChannelsThatWrote) {
    CFileContainer files(clock.clock);
    const std::string blocker = dir.Write("blocked", "a plain file");
    CLogFile* blocked =
        files.Add(std::make_unique<CLogFile>(blocker + "/LOG", "MA", 1, 1, clock.clock));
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
