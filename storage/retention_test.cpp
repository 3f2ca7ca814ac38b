#include "storage/retention.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "settings/setting.h"
#include "storage/log_file.h"
#include "tests/support/test_clock.h"
#include "tests/support/temp_dir.h"
#include "utility/file_util.h"

namespace {

using testsupport::TempDir;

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
        SetAge(dir / "folder.log", clock.now, 400 * 86400);
        const std::string target = dir.Write("outside/target.log", "keep");
        SetAge(target, clock.now, 400 * 86400);
        std::filesystem::create_symlink(target, dir / "link.log");
        SetAge(dir / "link.log", clock.now, 400 * 86400);

        CLogFile file(dir.Path(), "MA", 1, keep_days, clock.clock);
        int expected_count = 0;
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
    EXPECT_EQ(DeleteExpiredFiles("/nonexistent/folder", ".log", 1, clock.clock), 0);
}

// A stand-in archiver: records its arguments, NUL-terminated, in a file beside the log file it
// was given (so that runs started by other processes cannot be mistaken for this test's).
struct ArchiverScript {
    std::string path;
    explicit ArchiverScript(const std::string& script_path) : path(script_path) {
        const std::string text =
            "#!/bin/sh\n"
            "out=\"$3.args\"\n"
            "printf '%s\\0' \"$#\" \"$@\" > \"$out.tmp\"\n"
            "mv \"$out.tmp\" \"$out\"\n";
        UtilsLib::WriteTextFile(path, text);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    ~ArchiverScript() { std::filesystem::remove(path); }
    ArchiverScript(const ArchiverScript&) = delete;
    ArchiverScript& operator=(const ArchiverScript&) = delete;

    // The arguments of the run on `log_path` (waits up to 10 s for it); empty without a run.
    static std::vector<std::string> WaitForArguments(const std::string& log_path) {
        const std::string out = log_path + ".args";
        for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::string> args;
        const std::string bytes = TempDir::Read(out);
        for (size_t begin = 0, end; (end = bytes.find('\0', begin)) != std::string::npos;
             begin = end + 1) {
            args.push_back(bytes.substr(begin, end - begin));
        }
        return args;
    }
};

TEST(RetentionTest, StartsArchiverWithExactlyThreeArguments) {
    TempDir dir;
    ArchiverScript archiver(dir / "logbale");
    // Nothing in the name may change the command: blanks, quotes, a substitution, a separator.
    const std::string log =
        dir.Write("Main Log/it's \"quoted\" $(touch pwned); x/MA 20240307-001.log", "x\r\n");
    ASSERT_EQ(StartArchiverAt(archiver.path, log), 0);
    EXPECT_EQ(ArchiverScript::WaitForArguments(log),
              (std::vector<std::string>{"3", "/zip", "/del", log}));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    // A missing or folder archiver or log file starts nothing.
    EXPECT_EQ(StartArchiverAt(archiver.path, dir / "missing.log"), -1);
    EXPECT_EQ(StartArchiverAt(archiver.path, dir / "Main Log"), -1);
    EXPECT_EQ(StartArchiverAt(dir / "missing", log), -1);
    EXPECT_EQ(StartArchiverAt(dir.Path(), log), -1);
}

// With AutoZip on, the part a channel leaves is handed to "logbale" beside the running
// executable; with AutoZip off nothing is started.
TEST(RetentionTest, RolloverHandsLeftFileToArchiverBesideExecutable) {
    TempDir dir;
    TestClock clock;
    clock.now = TestClock::Local(2024, 3, 7, 23, 59, 59);
    ArchiverScript archiver(UtilsLib::GetPathFolderWithSlash(UtilsLib::GetModulePath()) +
                            "logbale");
    const int saved_auto_zip = GetSetting().AutoZip;
    for (int auto_zip : {0, 1}) {
        GetSetting().AutoZip = auto_zip;
        CLogFile file(dir / std::to_string(auto_zip), "MA", 1, 30, clock.clock);
        const std::string first = file.GetCurrentPath();
        file.Pending().Add("before midnight");
        file.Flush();
        clock.now += 1;
        file.Pending().Add("after midnight");
        file.Flush();
        if (auto_zip) {
            EXPECT_EQ(ArchiverScript::WaitForArguments(first),
                      (std::vector<std::string>{"3", "/zip", "/del", first}));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(std::filesystem::exists(first + ".args"));
        }
        clock.now -= 1;
    }
    GetSetting().AutoZip = saved_auto_zip;
}

}  // namespace
