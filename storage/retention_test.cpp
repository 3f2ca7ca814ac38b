/*
 * Checks by file age, name and type which files expire. One table of files is laid out in a new
 * folder for keep days 1 and again for 0, and the deletion runs through CLogFile. Both the
 * returned count and what is left on disk are compared with the table. A direct call then covers a
 * missing folder.
 */
#include "storage/retention.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "storage/log_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_clock.h"

namespace {

using testsupport::TempDir;

// Sets the time on a link itself, not on its target, so link.log and target.log are aged
// separately.
void SetAge(const std::string& path, std::time_t now, int64_t age) {
    const timespec times[2] = {{now - age, 0}, {now - age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(RetentionTest, DeletesLogsAndArchivesOlderThanKeepDays) {
    struct Case {
        const char* name;
        int64_t age;   // seconds since the last write
        bool deleted;  // with keep days 1
    };
    const Case cases[] = {
        {"MA20240306-001.log", 86400, false},
        {"MA20240306-002.log", 86401, true},
        {"MA20240306-001.zip", 86400, false},
        {"MA20240306-002.zip", 86401, true},
        {"OTHER20240101.log", 400 * 86400, true},  // any prefix: the folder is shared
        {"readonly.log", 86401, true},
        {"future.log", -86401, false},
        {"notes.txt", 400 * 86400, false},
        {"MA.log.bak", 400 * 86400, false},
    };
    for (int keep_days : {1, 0}) {
        TempDir dir;
        TestClock clock;
        clock.now = TestClock::Local(2024, 3, 7);
        for (const Case& c : cases) SetAge(dir.Write(c.name, "x"), clock.now, c.age);
        std::filesystem::permissions(dir / "readonly.log", std::filesystem::perms::owner_read);
        // Folders and links named like logs are no candidates; the link's target stays.
        std::filesystem::create_directories(dir / "folder.log");
        // Old enough to expire, so only the file type check can spare the folder, and likewise the
        // link below.
        SetAge(dir / "folder.log", clock.now, 400 * 86400);
        const std::string target = dir.Write("outside/target.log", "keep");
        SetAge(target, clock.now, 400 * 86400);
        std::filesystem::create_symlink(target, dir / "link.log");
        SetAge(dir / "link.log", clock.now, 400 * 86400);

        CLogFile file(dir.Path(), "MA", 1, keep_days, clock.clock);
        int expected_count = 0;
        // Adds 4 for keep days 1 and 0 for keep days 0; a folder or link wrongly tried would raise
        // the returned count above this.
        for (const Case& c : cases) expected_count += keep_days && c.deleted;
        EXPECT_EQ(file.DeleteExpired(), expected_count) << "keep days " << keep_days;
        for (const Case& c : cases) {
            EXPECT_EQ(std::filesystem::exists(dir / c.name), !(keep_days && c.deleted))
                << c.name << ", keep days " << keep_days;
        }
        EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.log"));
        EXPECT_EQ(TempDir::Read(target), "keep");
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.log"));
    }
    TestClock clock;
    // Keep days 1 gets past the early return for 0, so the result comes from the folder listing.
    EXPECT_EQ(DeleteExpiredFiles("/nonexistent/folder", ".log", 1, clock.clock), 0);
}

}  // namespace
