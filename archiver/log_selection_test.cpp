#include "archiver/log_selection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/archiver_test_util.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_check.h"

namespace {

using archivertest::LocalTime;
using archivertest::PyEntry;
using testsupport::ScopedEnv;
using testsupport::TempDir;

std::vector<std::string> Names(const ZipEntryList& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e->name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LogSelectionTest, DateRangeAndDayNumbers) {
    auto range = MakeDateRange({2015, 1, 31}, {2015, 2, 2});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, LocalTime(2015, 1, 31, 0, 0, 0));
    EXPECT_EQ(range->end, LocalTime(2015, 2, 2, 23, 59, 59));
    EXPECT_EQ(GetDayNumber(range->start), 20150131);
    EXPECT_EQ(GetDayNumber(range->end), 20150202);
    EXPECT_FALSE(MakeDateRange({1969, 12, 31}, {2015, 1, 1}));
    EXPECT_FALSE(MakeDateRange({2015, 1, 1}, {3001, 1, 1}));
    EXPECT_FALSE(MakeDateRange({2015, 13, 1}, {2015, 1, 1}));

    struct Case {
        const char* path;
        int number;
    };
    static const Case kCases[] = {
        {"/home/u/Log/MAIN_LOG/MA20150131-001.log", 20150131},
        {"/home/u/Log2/MAIN_LOG/MA20150131-001.log", 2},  // the first digit decides
        {"/x/2015-01-31.log", 2015},
        {"/x/MA2015013", 2015013},
        {"/x/no digits.log", 0},
        {"", 0},
    };
    for (const Case& c : kCases) EXPECT_EQ(GetPathDayNumber(c.path), c.number) << c.path;

    // Paths cut at every length: at most eight digits are read.
    const std::string sample = "/home/u/Log/ \t9 MAIN_LOG/MA20150131-001.log";
    for (size_t cut = 0; cut <= sample.size(); ++cut) {
        int n = GetPathDayNumber(sample.substr(0, cut));
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 99999999);
    }
}

TEST(LogSelectionTest, ArchiveName) {
    ScopedEnv tz("TZ", "UTC0");
    const std::time_t t = 1422748799;  // 2015-01-31 23:59:59 UTC
    EXPECT_EQ(MakeArchivePath("/s", t), "/s/Log-20150131-235959.zip");
    EXPECT_EQ(MakeArchivePath("/s/", t), "/s/Log-20150131-235959.zip");
    EXPECT_EQ(MakeArchivePath("", 0), "Log-19700101-000000.zip");
}

// A log tree with times set by the test: which files the rule takes for 2015-01-31..02-01.
// The first digit of a path decides its day number, so the tree is reached by a relative path
// from the temporary folder (whose random name may hold digits).
struct SelectionFixture : ::testing::Test {
    TempDir dir;
    std::string old_cwd = GetCurrentFolder();
    std::string root = "Log";
    int64_t before = LocalTime(2015, 1, 30, 23, 59, 59);
    int64_t first = LocalTime(2015, 1, 31, 0, 0, 0);
    int64_t last = LocalTime(2015, 2, 1, 23, 59, 59);
    int64_t after = LocalTime(2015, 2, 2, 0, 0, 0);

    SelectionFixture() { EXPECT_EQ(::chdir(dir.Path().c_str()), 0); }
    ~SelectionFixture() override { EXPECT_EQ(::chdir(old_cwd.c_str()), 0); }

    void File(const std::string& name, int64_t mtime) {
        archivertest::SetFileTime(dir.Write("Log/" + name, name), mtime);
    }
};

TEST_F(SelectionFixture, CollectLogFilesByTimeAndName) {
    File("MAIN_LOG/MA20150131-001.log", after);      // by its name, first day
    File("MAIN_LOG/MA20150201-002.log", after);      // by its name, last day
    File("MAIN_LOG/MA20150130-001.log", first);      // by its time, first second
    File("MAIN_LOG/MA20150129-001.log", last);       // appended to later: by its time, last second
    File("MAIN_LOG/MA20150130-002.log", before);     // neither
    File("MAIN_LOG/MA20150202-001.log", after);      // neither
    File("MAIN_LOG/MA20150131-001.txt", first);      // other extension
    File("MAIN_LOG/MA20150131-001.zip", after);      // an archive, taken by the ".zip" pass
    File("MAIN_LOG/sub/MA20150131-001.log", first);  // ordinary subfolder: not searched
    File("MAIN_LOG/MA20150131.log/MA20150131-009.log", after);  // folder named like a log

    ZipEntryList entries;
    CollectLogFiles(entries, root, root + "/MAIN_LOG", ".log", first, last);
    EXPECT_EQ(Names(entries),
              (std::vector<std::string>{
                  "MAIN_LOG/MA20150129-001.log", "MAIN_LOG/MA20150130-001.log",
                  "MAIN_LOG/MA20150131-001.log", "MAIN_LOG/MA20150131.log/MA20150131-009.log",
                  "MAIN_LOG/MA20150201-002.log"}));
    entries.clear();
    CollectLogFiles(entries, root, root + "/MAIN_LOG/", ".zip", first, last);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"MAIN_LOG/MA20150131-001.zip"}));

    // Start after end: nothing by time, nothing by name.
    entries.clear();
    CollectLogFiles(entries, root, root + "/MAIN_LOG", ".log", last, first);
    EXPECT_TRUE(entries.empty());
    // A missing folder adds nothing.
    CollectLogFiles(entries, root, root + "/NONE", ".log", first, last);
    EXPECT_TRUE(entries.empty());
}

// A digit in the log root decides the day number, so such a tree is taken by time only.
TEST_F(SelectionFixture, DigitInFolderNameLeavesOnlyTheTime) {
    std::string root2 = "Log2";
    archivertest::SetFileTime(dir.Write("Log2/M/MA20150131-001.log", "x"), after);
    archivertest::SetFileTime(dir.Write("Log2/M/MA20150131-002.log", "x"), last);
    ZipEntryList entries;
    CollectLogFiles(entries, root2, root2 + "/M", ".log", first, last);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"M/MA20150131-002.log"}));
}

// The Save command's work: channels in index order, each with its logs before its archives;
// two channels with one folder give their files twice; a channel without a folder name scans
// the log root itself; an empty choice writes nothing.
TEST_F(SelectionFixture, SaveSelectedLogsMakesTheArchive) {
    ScopedEnv home("HOME", dir.Path());
    File("A/A20150131-001.log", after);
    File("A/A20150131-001.zip", after);
    File("B/B20150201-001.log", after);
    File("R20150131-001.log", after);
    ArchiverSettings s;
    s.log_max = 4;
    s.log_root = root;
    s.dir_names = {"A", "B", "A", ""};
    s.save_path = dir / "saves";
    SaveChoice choice;
    choice.channels = {true, true, true, true};
    choice.first = {2015, 1, 31};
    choice.last = {2015, 2, 1};

    ScopedEnv tz("TZ", "UTC0");
    SaveResult result = SaveSelectedLogs(s, choice, 1422748799, nullptr);
    ASSERT_EQ(result.outcome, SaveOutcome::kSaved);
    EXPECT_EQ(result.archive_path, dir / "saves/Log-20150131-235959.zip");
    std::vector<PyEntry> read;
    std::string report;
    ASSERT_TRUE(archivertest::PythonRead(result.archive_path, read, &report)) << report;
    std::vector<std::string> names;
    for (const auto& e : read) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A/A20150131-001.log", "A/A20150131-001.zip",
                                               "B/B20150201-001.log", "A/A20150131-001.log",
                                               "A/A20150131-001.zip", "R20150131-001.log"}));

    choice.channels = {false, true};
    choice.first = {2015, 1, 31};
    choice.last = {2015, 1, 31};
    result = SaveSelectedLogs(s, choice, 1422748800, nullptr);
    EXPECT_EQ(result.outcome, SaveOutcome::kNoFile);
    EXPECT_EQ(result.archive_path, "");
    choice.first = {1900, 1, 1};
    EXPECT_EQ(SaveSelectedLogs(s, choice, 1422748800, nullptr).outcome, SaveOutcome::kBadDate);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "saves"), {}), 1);
}

}  // namespace
