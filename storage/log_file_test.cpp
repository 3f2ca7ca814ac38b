#include "storage/log_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_clock.h"
#include "utility/file_util.h"

namespace {

using testsupport::TempDir;

// Makes a file of exactly `size` bytes.
void MakeFileOfSize(const std::string& path, uint64_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
}

// Every line followed by CR LF.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

struct LogFileTest : ::testing::Test {
    TempDir dir;
    TestClock clock;
    std::vector<std::string> left;  // paths handed off, in order

    LogFileTest() { clock.now = TestClock::Local(2024, 3, 7); }

    std::unique_ptr<CLogFile> Make(const std::string& folder, const std::string& prefix,
                                   int split) {
        auto file = std::make_unique<CLogFile>(folder, prefix, split, 30, clock.clock);
        file->SetHandOff([this](const std::string& path) { left.push_back(path); });
        return file;
    }
};

TEST_F(LogFileTest, NamesFilesAndWritesEachLineWithCrLf) {
    struct Case {
        const char* name;
        std::string folder;
        std::string prefix;
        int split;
        std::string expected;
    };
    const std::string root = dir.Path();
    const Case cases[] = {
        {"split on", root + "/MAIN_LOG", "MA", 1, root + "/MAIN_LOG/MA20240307-001.log"},
        {"split off", root + "/MAIN_LOG", "MA", 0, root + "/MAIN_LOG/MA20240307.log"},
        {"trailing slash", root + "/SUB/", "SB", 1, root + "/SUB/SB20240307-001.log"},
        {"empty prefix", root + "/EMPTY", "", 0, root + "/EMPTY/20240307.log"},
        {"empty dir name", root, "RT", 1, root + "/RT20240307-001.log"},
        {"missing folders", root + "/a/b/c", "MA", 1, root + "/a/b/c/MA20240307-001.log"},
    };
    for (const Case& c : cases) {
        auto file = Make(c.folder, c.prefix, c.split);
        EXPECT_EQ(file->GetCurrentPath(), c.expected) << c.name;
        EXPECT_EQ(file->Flush(), 0) << c.name;
        EXPECT_FALSE(std::filesystem::exists(c.expected)) << c.name << ": created before a line";

        std::vector<std::string> batch = {"first", "", "[09:05:07.042]:Starting", "ä \t end"};
        file->Pending().AddBatch(batch);
        EXPECT_EQ(file->Flush(), 1) << c.name;
        file->Pending().Add("later");
        EXPECT_EQ(file->Flush(), 1) << c.name;
        EXPECT_EQ(TempDir::Read(c.expected),
                  Lines({"first", "", "[09:05:07.042]:Starting", "ä \t end", "later"}))
            << c.name;
        EXPECT_FALSE(file->HasUnwritten()) << c.name;
        EXPECT_EQ(file->GetFolder(), UtilsLib::RemoveBackslashes(c.folder)) << c.name;
    }
    EXPECT_TRUE(left.empty());
}

TEST_F(LogFileTest, ChoosesSplitIndexFromExistingFilesAtStart) {
    struct Case {
        const char* name;
        std::string prefix;
        std::vector<std::string> files;  // empty files of the folder
        std::string big;                 // a file made over the limit ("" none)
        std::string expected;            // name of the first file
    };
    const Case cases[] = {
        {"nothing there", "MA", {}, "", "MA20240307-001.log"},
        {"goes on with the log",
         "MA",
         {"MA20240307-001.zip", "MA20240307-002.log"},
         "",
         "MA20240307-002.log"},
        {"after the archives",
         "MA",
         {"MA20240307-001.zip", "MA20240307-002.zip", "MA20240307-003.zip"},
         "",
         "MA20240307-004.log"},
        {"log and zip of one index",
         "MA",
         {"MA20240307-002.log", "MA20240307-002.zip"},
         "",
         "MA20240307-002.log"},
        {"full part is followed",
         "MA",
         {"MA20240307-002.log"},
         "MA20240307-002.log",
         "MA20240307-003.log"},
        {"other days and prefixes",
         "MA",
         {"MA20240306-007.log", "MB20240307-005.log", "xMA20240307-009.log", "MA20240307-006.txt"},
         "",
         "MA20240307-001.log"},
        {"hyphen in prefix", "A-", {"A-20240307-003.log"}, "", "A-20240307-003.log"},
        {"blanks and junk after the index",
         "MA",
         {"MA20240307- 12 .log", "MA20240307-5x.log"},
         "",
         "MA20240307-012.log"},
        {"no number", "MA", {"MA20240307-.log", "MA20240307-x.zip"}, "", "MA20240307-001.log"},
        {"wildcard prefix is literal", "M*", {"MA20240307-008.log"}, "", "M*20240307-001.log"},
        {"index of four digits", "MA", {"MA20240307-1000.log"}, "", "MA20240307-1000.log"},
        {"huge index saturates",
         "MA",
         {"MA20240307-99999999999.zip"},
         "",
         "MA20240307-2147483647.log"},
    };
    for (const Case& c : cases) {
        TempDir folder;
        for (const std::string& name : c.files) folder.Write(name, "");
        if (!c.big.empty()) MakeFileOfSize(folder / c.big, LOG_SPLIT_SIZE + 1);
        // A folder that looks like a later part does not count.
        std::filesystem::create_directories(folder / (c.prefix + "20240307-050.log"));
        auto file = Make(folder.Path(), c.prefix, 1);
        EXPECT_EQ(file->GetCurrentPath(), folder / c.expected) << c.name;
        auto unsplit = Make(folder.Path(), c.prefix, 0);
        EXPECT_EQ(unsplit->GetCurrentPath(), folder / (c.prefix + "20240307.log")) << c.name;
    }
}

// Names of other programs' files are outside input: mangled numbers never crash the choice and
// never give an index below 1.
TEST_F(LogFileTest, SplitIndexSurvivesMangledNames) {
    const std::string number = " \t+-0042x9 99999999999999999999";
    std::mt19937 random(7);
    for (size_t cut = 0; cut <= number.size() + 20; ++cut) {
        TempDir folder;
        std::string tail = number.substr(0, std::min(cut, number.size()));
        for (size_t i = number.size(); i < cut; ++i) {
            char c = static_cast<char>(random() % 255 + 1);
            tail += c == '/' ? '_' : c;
        }
        folder.Write("MA20240307-" + tail + ".log", "");
        folder.Write("MA20240307-" + tail + ".zip", "");
        auto file = Make(folder.Path(), "MA", 1);
        const std::string name = UtilsLib::GetPathFileName(file->GetCurrentPath());
        ASSERT_TRUE(name.starts_with("MA20240307-") && name.ends_with(".log")) << name;
        const long long index = std::stoll(name.substr(11));
        EXPECT_GE(index, 1) << "cut " << cut;
        EXPECT_LE(index, 2147483647) << "cut " << cut;
    }
}

TEST_F(LogFileTest, SplitsOnlyWhenPartIsOverTenMebibytes) {
    const std::string part1 = dir / "MA20240307-001.log";
    const std::string part2 = dir / "MA20240307-002.log";
    auto file = Make(dir.Path(), "MA", 1);

    // Exactly the limit is not over it: the next batch still goes to part 1.
    MakeFileOfSize(part1, LOG_SPLIT_SIZE);
    file->Pending().Add("x");
    file->Flush();
    uint64_t size = 0;
    ASSERT_TRUE(UtilsLib::GetFileSize(part1, size));
    EXPECT_EQ(size, LOG_SPLIT_SIZE + 3);
    EXPECT_FALSE(std::filesystem::exists(part2));
    EXPECT_TRUE(left.empty());

    // One byte more: the next batch starts part 2 and part 1 is handed off.
    file->Pending().Add("y");
    file->Flush();
    EXPECT_EQ(TempDir::Read(part2), "y\r\n");
    EXPECT_EQ(left, std::vector<std::string>{part1});

    // Asking for the path of a full part moves on once per call, to a file not there yet.
    std::filesystem::resize_file(part2, LOG_SPLIT_SIZE + 1);
    EXPECT_EQ(file->GetCurrentPath(), dir / "MA20240307-003.log");
    MakeFileOfSize(dir / "MA20240307-003.log", LOG_SPLIT_SIZE + 1);
    EXPECT_EQ(file->GetCurrentPath(), dir / "MA20240307-004.log");

    // Without splitting there is no limit.
    auto whole = Make(dir / "whole", "MA", 0);
    MakeFileOfSize(dir / "whole/MA20240307.log", LOG_SPLIT_SIZE + 1);
    whole->Pending().Add("z");
    whole->Flush();
    ASSERT_TRUE(UtilsLib::GetFileSize(dir / "whole/MA20240307.log", size));
    EXPECT_EQ(size, LOG_SPLIT_SIZE + 4);
    EXPECT_EQ(left.size(), 1u);
}

TEST_F(LogFileTest, LineWrittenAfterMidnightGoesToNextDay) {
    for (int split : {1, 0}) {
        TempDir folder;
        left.clear();
        clock.now = TestClock::Local(2024, 3, 7, 23, 59, 59);
        // Before midnight the channel goes on with part 3; the new day starts at part 1.
        folder.Write("MA20240307-003.log", "");
        auto file = Make(folder.Path(), "MA", split);
        const std::string old_suffix = split ? "-003.log" : ".log";
        const std::string suffix = split ? "-001.log" : ".log";
        file->Pending().Add("before");
        file->Flush();
        // Parts of the new day that exist already are not looked at after the start.
        folder.Write("MA20240308-005.log", "");

        clock.now += 1;
        // Without lines nothing happens, not even the hand-off.
        EXPECT_EQ(file->Flush(), 0);
        EXPECT_TRUE(left.empty());

        // A line of 23:59:59.950 written after midnight.
        file->Pending().Add("received 23:59:59.950");
        EXPECT_EQ(file->Flush(), 1);
        EXPECT_EQ(TempDir::Read(folder / ("MA20240307" + old_suffix)), "before\r\n");
        EXPECT_EQ(TempDir::Read(folder / ("MA20240308" + suffix)), "received 23:59:59.950\r\n");
        EXPECT_EQ(left, std::vector<std::string>{folder / ("MA20240307" + old_suffix)});
    }
}

// A budgeted flush writes at most its budget of bytes and lines per call (a longer line
// alone), leaves the rest at the head in order and says so; the calls together write every
// line once, in order.
TEST_F(LogFileTest, BudgetedFlushWritesBoundedBatchesInOrder) {
    constexpr size_t kBytes = 4096;
    std::mt19937 random(11);
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        std::string line = std::to_string(i) + ":";
        line.resize(line.size() + random() % 700, 'a' + i % 26);
        lines.push_back(line);
    }
    lines[5] = "";
    lines[1500].assign(3 * kBytes, 'L');  // longer than a batch: goes alone
    lines[1501].assign(kBytes - 2, 'F');  // exactly a batch with its CR LF
    lines.push_back("late");              // appended after the others were pending
    const std::string expected = Lines(lines);

    struct Case {
        const char* name;
        size_t max_bytes;
        size_t max_lines;
    };
    const Case cases[] = {
        {"bytes", kBytes, SIZE_MAX},
        {"lines", SIZE_MAX, 7},
        {"both", kBytes, 3},
        {"zero lines means one", kBytes, 0},
    };
    for (const Case& c : cases) {
        TempDir folder;
        auto file = Make(folder.Path(), "MA", 1);
        const std::string path = folder / "MA20240307-001.log";
        std::vector<std::string> batch(lines.begin(), lines.end() - 1);
        file->Pending().AddBatch(batch);
        file->Pending().Add("late");

        uint64_t size = 0;
        int calls = 0;
        while (file->HasUnwritten() && calls < 10000) {
            ASSERT_EQ(file->Flush(c.max_bytes, c.max_lines), 1) << c.name;
            ++calls;
            uint64_t now = 0;
            ASSERT_TRUE(UtilsLib::GetFileSize(path, now)) << c.name;
            const std::string written = expected.substr(size, now - size);
            // Whole lines only, within both budgets, and over the bytes only as a single line.
            ASSERT_TRUE(written.ends_with("\r\n")) << c.name << " call " << calls;
            size_t count = 0;
            for (size_t at = 0; (at = written.find("\r\n", at)) != std::string::npos; at += 2) {
                ++count;
            }
            EXPECT_LE(count, std::max<size_t>(c.max_lines, 1)) << c.name << " call " << calls;
            EXPECT_TRUE(written.size() <= c.max_bytes || count == 1) << c.name << " call " << calls;
            EXPECT_EQ(file->IsBacklogged(), file->HasUnwritten()) << c.name << " call " << calls;
            size = now;
        }
        EXPECT_EQ(TempDir::Read(path), expected) << c.name;
        EXPECT_EQ(file->Flush(c.max_bytes, c.max_lines), 0) << c.name;
        EXPECT_FALSE(file->IsBacklogged()) << c.name;
    }
    EXPECT_TRUE(left.empty());
}

// Flush() writes a backlog larger than a batch in several batches, choosing the path before
// each: a part exceeds the split size by at most one batch, the rest starts the next part,
// and the full part is handed off once.
TEST_F(LogFileTest, FlushWritesLargeBacklogInBatchesAcrossSplit) {
    const std::string part1 = dir / "MA20240307-001.log";
    const std::string part2 = dir / "MA20240307-002.log";
    MakeFileOfSize(part1, LOG_SPLIT_SIZE - 10);
    auto file = Make(dir.Path(), "MA", 1);
    std::vector<std::string> lines;
    for (int i = 0; i < 2700; ++i) {
        std::string line = std::to_string(i) + " ";
        line.resize(998, 'x');
        lines.push_back(line);
    }
    std::vector<std::string> batch = lines;
    file->Pending().AddBatch(batch);
    EXPECT_EQ(file->Flush(), 1);
    EXPECT_FALSE(file->HasUnwritten());
    EXPECT_FALSE(file->IsBacklogged());

    uint64_t size1 = 0;
    ASSERT_TRUE(UtilsLib::GetFileSize(part1, size1));
    EXPECT_GT(size1, LOG_SPLIT_SIZE);
    EXPECT_LE(size1, LOG_SPLIT_SIZE - 10 + LOG_BATCH_BYTES);
    const std::string head = TempDir::Read(part1).substr(LOG_SPLIT_SIZE - 10);
    EXPECT_EQ(head + TempDir::Read(part2), Lines(lines));
    EXPECT_EQ(left, std::vector<std::string>{part1});
}

// A write that fails leaves its lines pending; once the folder can be made they arrive in
// order, each once, followed by the lines that came meanwhile.
TEST_F(LogFileTest, FailedWriteKeepsLinesForLaterPass) {
    const std::string blocker = dir.Write("blocked", "a plain file");
    auto file = Make(blocker + "/MAIN_LOG", "MA", 1);
    std::vector<std::string> first = {"one", "two", "three"};
    file->Pending().AddBatch(first);
    EXPECT_EQ(file->Flush(), 1);
    EXPECT_TRUE(file->HasUnwritten());
    EXPECT_EQ(file->Pending().GetCount(), 3u);
    EXPECT_EQ(file->GetWriteError(), "Not a directory");  // a file where a folder should be
    file->Pending().Add("four");
    EXPECT_EQ(file->Flush(), 1);
    EXPECT_EQ(file->Pending().GetCount(), 4u);
    // A budgeted batch that fails is no backlog to hurry: the lines wait for a later pass.
    EXPECT_EQ(file->Flush(8, 100), 1);
    EXPECT_FALSE(file->IsBacklogged());
    EXPECT_EQ(file->Pending().GetCount(), 4u);

    std::filesystem::remove(blocker);
    file->Pending().Add("five");
    EXPECT_EQ(file->Flush(), 1);
    EXPECT_FALSE(file->HasUnwritten());
    EXPECT_EQ(file->GetWriteError(), "");
    EXPECT_EQ(TempDir::Read(blocker + "/MAIN_LOG/MA20240307-001.log"),
              Lines({"one", "two", "three", "four", "five"}));
    EXPECT_TRUE(left.empty());
}

// A short write (here the process's file size limit) cuts the batch inside a line: the lines
// that landed whole stay, the head of the cut line is taken back out of the file, and the cut
// line and the lines after it follow later, nothing twice.
TEST_F(LogFileTest, ShortWriteLeavesWholeLinesAndIsCompletedWithoutDoubles) {
    const std::string path = dir / "MA20240307-001.log";
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) lines.push_back("line " + std::to_string(i) + " of the batch");
    const std::string expected = Lines(lines);

    for (size_t cut : {size_t{0}, size_t{1}, size_t{23}, size_t{24}, size_t{25}, size_t{1000},
                       expected.size() - 1})
        for (bool budgeted : {false, true}) {
            SCOPED_TRACE(budgeted ? "completed by budgeted batches" : "completed by Flush()");
            std::filesystem::remove(path);
            auto file = Make(dir.Path(), "MA", 1);
            std::vector<std::string> batch = lines;
            file->Pending().AddBatch(batch);

            rlimit old_limit{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
            rlimit limit = old_limit;
            limit.rlim_cur = cut;
            const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
            file->Flush();
            setrlimit(RLIMIT_FSIZE, &old_limit);
            signal(SIGXFSZ, old_handler);

            const size_t whole = cut == 0 ? 0 : expected.rfind('\n', cut - 1) + 1;
            EXPECT_EQ(TempDir::Read(path), expected.substr(0, whole)) << "cut at " << cut;
            EXPECT_TRUE(file->HasUnwritten()) << "cut at " << cut;
            EXPECT_EQ(file->GetWriteError(), "File too large") << "cut at " << cut;
            file->Pending().Add("after");
            if (budgeted) {
                // Small batches from the tick: the cut line, then a line or two at a time.
                for (int i = 0; i < 200 && file->HasUnwritten(); ++i) file->Flush(40, 100);
            } else {
                file->Flush();
                if (file->HasUnwritten()) file->Flush();  // the cut line first, then the rest
            }
            EXPECT_FALSE(file->HasUnwritten()) << "cut at " << cut;
            EXPECT_EQ(TempDir::Read(path), expected + "after\r\n") << "cut at " << cut;
        }
}

// Producers on another thread while the owner flushes: every line lands once, in order.
// Only a regular file is written at a log path: a FIFO (which would block the open), a link
// (which would lead the text into the file it names) or a device there is a write failure
// for this channel; the lines wait, and land once the path is free.
TEST_F(LogFileTest, WritesOnlyToARegularFileAtThePath) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const std::string& victim)> plant;
    };
    const Case cases[] = {
        {"fifo", [](const std::string& path,
                    const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link to a file",
         [](const std::string& path, const std::string& victim) {
             std::filesystem::create_symlink(victim, path);
         }},
        {"link to nothing",
         [](const std::string& path, const std::string& victim) {
             std::filesystem::create_symlink(victim + ".missing", path);
         }},
        {"link to a device",
         [](const std::string& path, const std::string&) {
             std::filesystem::create_symlink("/dev/null", path);
         }},
    };
    for (const Case& c : cases) {
        TempDir folder;
        const std::string victim = folder.Write("victim", "precious\n");
        const std::string path = folder / "MA20240307-001.log";
        c.plant(path, victim);
        auto file = Make(folder.Path(), "MA", 1);
        file->Pending().Add("one");
        file->Pending().Add("two");
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(file->Flush(), 1) << c.name;
        EXPECT_EQ(file->Flush(64, 10), 1) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << c.name;
        EXPECT_EQ(file->Pending().GetCount(), 2u) << c.name;
        EXPECT_EQ(file->GetWriteError(), "not a regular file") << c.name;
        EXPECT_EQ(TempDir::Read(victim), "precious\n") << c.name;
        EXPECT_FALSE(std::filesystem::exists(victim + ".missing")) << c.name;

        std::filesystem::remove(path);
        file->Flush();
        EXPECT_FALSE(file->HasUnwritten()) << c.name;
        EXPECT_EQ(TempDir::Read(path), Lines({"one", "two"})) << c.name;
    }
}

TEST_F(LogFileTest, KeepsOrderWhileProducerAppends) {
    auto file = Make(dir.Path(), "MA", 1);
    constexpr int kLines = 200000;
    std::thread producer([&file] {
        std::vector<std::string> batch;
        for (int i = 0; i < kLines; ++i) {
            batch.push_back(std::to_string(i));
            if (batch.size() == 64 || i == kLines - 1) file->Pending().AddBatch(batch);
        }
    });
    while (file->Pending().GetCount() == 0) std::this_thread::yield();
    for (int i = 0; i < 50; ++i) file->Flush();
    producer.join();
    while (file->HasUnwritten()) file->Flush();

    std::ifstream in(dir / "MA20240307-001.log", std::ios::binary);
    std::string line;
    int expected = 0;
    bool in_order = true;
    while (std::getline(in, line)) {
        if (line != std::to_string(expected) + "\r") {
            in_order = false;
            break;
        }
        ++expected;
    }
    EXPECT_TRUE(in_order) << "line " << expected << " is \"" << line << "\"";
    EXPECT_EQ(expected, kLines);
}

// Asking for the current file after midnight names the new day's file before any line of that
// day was written (what File > Open Log File opens), and the old day's file is still handed
// off when the first line of the new day is written.
TEST_F(LogFileTest, CurrentPathNamesTheNewDayBeforeItsFirstLine) {
    TempDir folder;
    left.clear();
    clock.now = TestClock::Local(2024, 3, 7, 23, 59, 59);
    auto file = Make(folder.Path(), "MA", 1);
    file->Pending().Add("before");
    file->Flush();
    clock.now += 1;
    EXPECT_EQ(file->GetCurrentPath(), folder / "MA20240308-001.log");
    EXPECT_FALSE(std::filesystem::exists(folder / "MA20240308-001.log"));
    file->Pending().Add("after");
    file->Flush();
    EXPECT_EQ(TempDir::Read(folder / "MA20240308-001.log"), "after\r\n");
    EXPECT_EQ(left, std::vector<std::string>{folder / "MA20240307-001.log"});
}

}  // namespace
