#include "storage/archiver_handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "storage/log_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_clock.h"
#include "utility/file_util.h"

namespace {

using testsupport::TempDir;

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

TEST(ArchiverHandoffTest, StartsArchiverWithExactlyThreeArguments) {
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

// With the switch on, the part a channel leaves is handed to "logbale" beside the running
// executable; with it off nothing is started.
TEST(ArchiverHandoffTest, RolloverHandsLeftFileToArchiverBesideExecutable) {
    TempDir dir;
    TestClock clock;
    clock.now = TestClock::Local(2024, 3, 7, 23, 59, 59);
    ArchiverScript archiver(UtilsLib::GetPathFolderWithSlash(UtilsLib::GetModulePath()) +
                            "logbale");
    for (bool archive : {false, true}) {
        CLogFile file(dir / std::to_string(archive), "MA", 1, 30, clock.clock);
        file.SetArchiveLeftFiles(archive);
        const std::string first = file.GetCurrentPath();
        file.Pending().Add("before midnight");
        file.Flush();
        clock.now += 1;
        file.Pending().Add("after midnight");
        file.Flush();
        if (archive) {
            EXPECT_EQ(ArchiverScript::WaitForArguments(first),
                      (std::vector<std::string>{"3", "/zip", "/del", first}));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_FALSE(std::filesystem::exists(first + ".args"));
        }
        clock.now -= 1;
    }
}

}  // namespace
