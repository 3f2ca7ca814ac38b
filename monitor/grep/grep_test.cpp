#include "monitor/grep/grep.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "monitor/grep/grep_search.h"
#include "tests/support/fifo_release.h"
#include "tests/support/special_file.h"
#include "tests/support/temp_dir.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

namespace {

using testsupport::TempDir;

// Every test keeps its grep files in its own application-data folder.
class GrepTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1); }

    std::string Result() const { return TempDir::Read(CGrep::GetResultPath()); }
    bool ResultExists() const { return std::filesystem::exists(CGrep::GetResultPath()); }

    TempDir m_config;
    TempDir m_logs;
};

// One line of a log file and whether a search finds it.
struct LineCase {
    const char* line;
    const char* find_what;
    int whole_word;
    int match_case;
    bool hit;
};

TEST_F(GrepTest, DecidesEachLineAsTheRulesSay) {
    static const LineCase kCases[] = {
        // Whole word: ASCII letters and digits make words, everything else separates them.
        {"[10:14:03.271]:error: disk full", "error", 1, 0, true},
        {"failed (error) twice", "error", 1, 0, true},
        {"my_error", "error", 1, 0, true},
        {"error_", "error", 1, 0, true},
        {"x\terror", "error", 1, 0, true},
        {"errors", "error", 1, 0, false},
        {"error2", "error", 1, 0, false},
        {"9error", "error", 1, 0, false},
        {"myerror", "error", 1, 0, false},
        // Only the first occurrence counts.
        {"errors error", "error", 1, 0, false},
        {"errorerror", "error", 1, 0, false},
        {"errors error", "error", 0, 0, true},
        // The whole line, and a line that is shorter.
        {"error", "error", 1, 0, true},
        {"erro", "error", 0, 0, false},
        // Every byte of a non-ASCII character separates words.
        {"\xC3\xA9"
         "error\xC3\xA4",
         "error", 1, 0, true},
        {"\xE4\xB8\xAD"
         "error",
         "error", 1, 1, true},
        // Case: A to Z fold without match case, nothing else does.
        {"ERROR here", "error", 0, 0, true},
        {"Error: x", "eRROR", 1, 0, true},
        {"ERROR here", "error", 0, 1, false},
        {"error here", "error", 0, 1, true},
        {"\xC3\x84rger", "\xC3\xA4rger", 0, 0, false},  // Ärger / ärger
        {"\xC3\xA4rger", "\xC3\xA4RGER", 0, 0, true},
        {"[@]", "[`]", 0, 0, false},  // '@' and '`' differ by the case bit but are no letters
        {"A_B", "a_b", 1, 0, true},
    };
    for (const LineCase& c : kCases) {
        const std::string folder = m_logs / "case";
        std::filesystem::remove_all(folder);
        m_logs.Write("case/a.log", std::string("first line\r\n") + c.line + "\r\nlast line\r\n");
        CGrep grep;
        grep.m_whole_word = c.whole_word;
        grep.m_match_case = c.match_case;
        std::filesystem::remove(CGrep::GetResultPath());
        const int result = grep.Grep(c.find_what, folder, "*.log");
        if (c.hit) {
            EXPECT_EQ(result, 0) << c.line << " / " << c.find_what;
            EXPECT_EQ(Result(), std::string("a.log(2):") + c.line + "\r\n")
                << c.line << " / " << c.find_what;
        } else {
            EXPECT_EQ(result, kGrepNotFound) << c.line << " / " << c.find_what;
            EXPECT_FALSE(ResultExists()) << c.line << " / " << c.find_what;
        }
    }
}

TEST_F(GrepTest, NumbersLinesAcrossEveryKindOfLineEnd) {
    // CR LF, lone CR, lone LF, LF CR (two ends), an empty line; the last line has no end.
    m_logs.Write("a.log", "one\r\nhit two\rhit three\nfour\n\rhit six\r\n\r\nhit eight");
    CGrep grep;
    ASSERT_EQ(grep.Grep("hit", m_logs.Path(), "*.log"), 0);
    EXPECT_EQ(Result(),
              "a.log(2):hit two\r\n"
              "a.log(3):hit three\r\n"
              "a.log(6):hit six\r\n"
              "a.log(8):hit eight\r\n");
}

TEST_F(GrepTest, SearchesMatchingFilesInNameOrderAndNamesThemWithoutFolder) {
    m_logs.Write("b.log", "error b\r\n");
    m_logs.Write("A.log", "error A\r\n");
    m_logs.Write("c.txt", "error c\r\n");
    m_logs.Write("sub.log/d.log", "error d\r\n");  // a folder that matches, and what is in it
    const std::string expected = "A.log(1):error A\r\nb.log(1):error b\r\n";
    CGrep grep;
    ASSERT_EQ(grep.Grep("error", m_logs.Path(), "*.log"), 0);
    EXPECT_EQ(Result(), expected);
    std::filesystem::remove(CGrep::GetResultPath());
    ASSERT_EQ(grep.Grep("error", m_logs.Path() + "/", "*.log"), 0);  // trailing slash
    EXPECT_EQ(Result(), expected);
    ASSERT_EQ(grep.Grep("error", m_logs.Path(), "?.txt"), 0);
    EXPECT_EQ(Result(), "c.txt(1):error c\r\n");
}

TEST_F(GrepTest, SkipsWhatCannotBeReadWithoutStalling) {
    m_logs.Write("a.log", "error a\r\n");
    m_logs.Write("e.log", "error e\r\n");
    // Root reads every plain file, so the unreadable ones are of other kinds: a link to
    // nothing, a link loop and a FIFO without a writer (opening it must not wait for one).
    std::filesystem::create_symlink(m_logs / "missing", m_logs / "b.log");
    std::filesystem::create_symlink(m_logs / "c.log", m_logs / "c.log");
    ASSERT_EQ(::mkfifo((m_logs / "d.log").c_str(), 0600), 0);
    CGrep grep;
    ASSERT_EQ(grep.Grep("error", m_logs.Path(), "*.log"), 0);
    EXPECT_EQ(Result(), "a.log(1):error a\r\ne.log(1):error e\r\n");
}

// The history and condition files are read as settings files are: a FIFO (which would hold the
// window thread in open()), a link to an endless device and an oversized file are refused,
// counted as missing and left as they are by every later save and by Clear history.
TEST_F(GrepTest, SpecialHistoryAndConditionFilesAreRefusedAndLeftAlone) {
    namespace fs = std::filesystem;
    const std::string oversized =
        "1\r\n1\r\n1\r\n" + std::string(UtilsLib::kSmallFileMaxBytes, 'x');
    for (const testsupport::SpecialFile& c : testsupport::kSpecialFiles) {
        SCOPED_TRACE(c.name);
        const std::string history = CGrep::GetHistoryPath();
        const std::string condition = CGrep::GetConditionPath();
        fs::create_directories(fs::path(history).parent_path());
        for (const std::string& path : {history, condition}) {
            ASSERT_TRUE(testsupport::PlaceSpecialFile(c, path, oversized));
        }
        const auto kind_of = [](const std::string& path) {
            return fs::symlink_status(path).type();
        };
        const fs::file_type kinds[] = {kind_of(history), kind_of(condition)};
        CGrep grep;
        {
            testsupport::FifoRelease release_history(history);
            testsupport::FifoRelease release_condition(condition);
            grep.LoadHistory();
            grep.LoadConditions();
            EXPECT_FALSE(release_history.Released()) << "the history load waited in open()";
            EXPECT_FALSE(release_condition.Released()) << "the condition load waited in open()";
        }
        EXPECT_TRUE(grep.GetHistory().empty());
        EXPECT_EQ(grep.m_whole_word + grep.m_match_case + grep.m_rewrite_pending, 0);
        EXPECT_EQ(grep.GetHistoryRefusal(), c.refusal);
        EXPECT_EQ(grep.GetConditionRefusal(), c.refusal);

        EXPECT_EQ(grep.AddHistory("error"), 0);
        EXPECT_EQ(grep.GetHistory(), std::vector<std::string>{"error"}) << "kept for this run";
        grep.m_whole_word = 1;
        grep.SaveConditions();
        grep.ClearHistory();
        EXPECT_EQ(kind_of(history), kinds[0]);
        EXPECT_EQ(kind_of(condition), kinds[1]);
        if (kinds[0] == fs::file_type::regular) {
            EXPECT_EQ(TempDir::Read(history), oversized);
            EXPECT_EQ(TempDir::Read(condition), oversized);
        }
    }
    // A regular file in the bound is read, replaced and deleted as before, with no refusal.
    fs::remove(CGrep::GetHistoryPath());
    std::ofstream(CGrep::GetHistoryPath(), std::ios::binary) << "warning\r\n";
    CGrep grep;
    grep.LoadHistory();
    EXPECT_EQ(grep.GetHistoryRefusal(), "");
    grep.AddHistory("error");
    EXPECT_EQ(TempDir::Read(CGrep::GetHistoryPath()), "error\r\nwarning\r\n");
    grep.ClearHistory();
    EXPECT_FALSE(fs::exists(CGrep::GetHistoryPath()));
}

TEST_F(GrepTest, LeavesTheResultFileAloneWithoutHits) {
    m_logs.Write("a.log", "error\r\n");
    CGrep grep;
    ASSERT_EQ(grep.Grep("error", m_logs.Path(), "*.log"), 0);
    const std::string before = Result();
    EXPECT_EQ(grep.Grep("warning", m_logs.Path(), "*.log"), kGrepNotFound);
    EXPECT_EQ(grep.Grep("error", m_logs / "missing", "*.log"), kGrepNotFound);
    EXPECT_EQ(grep.Grep("error", "", "*.log"), kGrepNotFound);
    EXPECT_EQ(grep.Grep("error", m_logs.Path(), "*.none"), kGrepNotFound);
    EXPECT_EQ(grep.Grep("", m_logs.Path(), "*.log"), kGrepNotFound);
    EXPECT_EQ(grep.Grep("err\nor", m_logs.Path(), "*.log"), kGrepNotFound);
    EXPECT_EQ(Result(), before);
    // Nothing else was left in the folder either.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(CGrep::GetResultPath()).parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(GrepTest, ReportsAResultFileThatCannotBeWritten) {
    m_logs.Write("a.log", "error\r\n");
    std::filesystem::create_directories(CGrep::GetResultPath());
    CGrep grep;
    EXPECT_EQ(grep.Grep("error", m_logs.Path(), "*.log"), -2);
}

TEST_F(GrepTest, KeepsHitLinesAsValidUtf8AndSearchesPastNulBytes) {
    static const char kLog[] = "bad \xFF byte error\r\n\0\0\0 error after\r\n";
    static const char kHits[] =
        "a.log(1):bad \xEF\xBF\xBD byte error\r\na.log(2):\0\0\0 error after\r\n";
    m_logs.Write("a.log", std::string(kLog, sizeof kLog - 1));
    CGrep grep;
    ASSERT_EQ(grep.Grep("error", m_logs.Path(), "*.log"), 0);
    EXPECT_EQ(Result(), std::string(kHits, sizeof kHits - 1));
}

TEST_F(GrepTest, CopiesHitLinesLongerThanAReadPiece) {
    // Lines of 700,000 bytes span several read pieces: one hit at the start of its line, one at
    // the end (its start must be read again), one long line without a hit between them.
    const std::string first = "error " + std::string(700000, 'x');
    const std::string second = std::string(700000, 'e') + " errors";
    const std::string third = std::string(700000, 'y') + " error";
    m_logs.Write("a.log", first + "\r\n" + second + "\r\n" + third);
    CGrep grep;
    grep.m_whole_word = 1;
    ASSERT_EQ(grep.Grep("error", m_logs.Path(), "*.log"), 0);
    EXPECT_TRUE(Result() == "a.log(1):" + first + "\r\na.log(3):" + third + "\r\n");
}

TEST_F(GrepTest, ReportsProgressAndStopsWhenCancelled) {
    m_logs.Write("a.log", "error a\r\n");
    m_logs.Write("b.log", "error b\r\n");
    CGrep grep;
    std::vector<GrepProgress> seen;
    grep.SetProgress([&](const GrepProgress& p) { seen.push_back(p); });
    ASSERT_EQ(grep.Grep("error", m_logs.Path(), "*.log"), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().files_done, 2u);
    EXPECT_EQ(seen.back().files_total, 2u);
    EXPECT_EQ(seen.back().bytes_done, 18u);
    EXPECT_EQ(seen.back().bytes_total, 18u);
    const std::string before = Result();

    m_logs.Write("a.log", "error changed\r\n");
    std::atomic<bool> cancel{false};
    grep.SetCancelFlag(&cancel);
    grep.SetProgress([&](const GrepProgress& p) {
        if (p.files_done == 1) cancel = true;
    });
    EXPECT_EQ(grep.Grep("error", m_logs.Path(), "*.log"), kGrepCancelled);
    EXPECT_EQ(Result(), before);
}

TEST_F(GrepTest, KeepsTheHistoryMostRecentFirst) {
    CGrep grep;
    EXPECT_EQ(grep.AddHistory(""), -1);
    EXPECT_FALSE(std::filesystem::exists(CGrep::GetHistoryPath()));
    for (const char* text : {"error", "warn", "error", "Error"}) grep.AddHistory(text);
    const std::vector<std::string> expected = {"Error", "error", "warn"};
    EXPECT_EQ(grep.GetHistory(), expected);
    EXPECT_EQ(TempDir::Read(CGrep::GetHistoryPath()), "Error\r\nerror\r\nwarn\r\n");

    CGrep reloaded;
    reloaded.LoadHistory();
    EXPECT_EQ(reloaded.GetHistory(), expected);

    reloaded.ClearHistory();
    EXPECT_TRUE(reloaded.GetHistory().empty());
    EXPECT_FALSE(std::filesystem::exists(CGrep::GetHistoryPath()));
    reloaded.AddHistory("x");
    EXPECT_EQ(TempDir::Read(CGrep::GetHistoryPath()), "x\r\n");
}

TEST_F(GrepTest, LoadsTheHistoryFileAsItStands) {
    CGrep grep;
    grep.AddHistory("old");
    // Any line end splits; empty lines are dropped; an empty history writes nothing.
    m_config.Write("Orvex/Logvane/Grep.history", "a\r\n\r\nb\rc\n\nd");
    grep.LoadHistory();
    EXPECT_EQ(grep.GetHistory(), (std::vector<std::string>{"a", "b", "c", "d"}));
    CGrep empty;
    empty.SaveHistory();
    EXPECT_EQ(TempDir::Read(CGrep::GetHistoryPath()), "a\r\n\r\nb\rc\n\nd");
    std::filesystem::remove(CGrep::GetHistoryPath());
    grep.LoadHistory();
    EXPECT_TRUE(grep.GetHistory().empty());
}

TEST_F(GrepTest, ReadsConditionFlagsOnlyFromThreeLines) {
    struct Case {
        const char* text;  // nullptr: no file
        int whole_word, match_case, rewrite_pending;
    };
    static const Case kCases[] = {
        {nullptr, 0, 0, 0},           {"", 0, 0, 0},
        {"1\r\n1", 0, 0, 0},      // two lines
        {"1\r\n1\r\n", 1, 1, 0},  // the empty piece after the last CR LF is line three
        {"1\r\n1\r\n1\r\n", 1, 1, 1}, {" 1 \r\n01\r\n2\r\n", 1, 1, 0},
        {"1x\n0\r+1", 1, 0, 1},       {"-1\r\n10\r\n1", 0, 0, 1},
    };
    for (const Case& c : kCases) {
        std::filesystem::remove(CGrep::GetConditionPath());
        if (c.text != nullptr) m_config.Write("Orvex/Logvane/Grep.Condition", c.text);
        CGrep grep;
        grep.m_whole_word = grep.m_match_case = grep.m_rewrite_pending = 1;
        grep.LoadConditions();
        const char* name = c.text ? c.text : "(none)";
        EXPECT_EQ(grep.m_whole_word, c.whole_word) << name;
        EXPECT_EQ(grep.m_match_case, c.match_case) << name;
        EXPECT_EQ(grep.m_rewrite_pending, c.rewrite_pending) << name;
    }
}

TEST_F(GrepTest, SavesConditionsWithRewritePendingCleared) {
    CGrep grep;
    grep.m_whole_word = 1;
    grep.m_rewrite_pending = 1;
    grep.SaveConditions();
    EXPECT_EQ(TempDir::Read(CGrep::GetConditionPath()), "1\r\n0\r\n0\r\n");
    CGrep loaded;
    loaded.LoadConditions();
    EXPECT_EQ(loaded.m_whole_word, 1);
    EXPECT_EQ(loaded.m_match_case, 0);
}

// The meaning of a search, read literally: every line on its own, folded copies, the first
// occurrence only. Hit lines are written as valid UTF-8.
std::string ReferenceGrep(std::string_view text, std::string_view name, const std::string& find,
                          bool whole_word, bool match_case) {
    auto fold = [&](std::string s) {
        if (!match_case) {
            for (char& c : s) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            }
        }
        return s;
    };
    auto is_word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    std::vector<std::string> lines;
    UtilsLib::CStringUtil::SplitLines(text, lines);
    const std::string n = fold(find);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string l = fold(lines[i]);
        const size_t at = l.find(n);
        if (at == std::string::npos) continue;
        if (whole_word && l.size() > n.size()) {
            if (at > 0 && is_word(l[at - 1])) continue;
            if (at + n.size() < l.size() && is_word(l[at + n.size()])) continue;
        }
        out += std::string(name) + "(" + std::to_string(i + 1) +
               "):" + UtilsLib::CStringUtil::ToValidUtf8(lines[i]) + "\r\n";
    }
    return out;
}

TEST(GrepSearcherTest, AgreesWithTheLiteralMeaningOnRandomFiles) {
    // Small pieces put occurrences, CR LF pairs, UTF-8 sequences and whole lines across the
    // piece boundaries, and make most lines longer than a piece.
    TempDir dir;
    std::mt19937 random(20240307);
    static const std::string kPlain("eroERx_1 :\xC3\xA4\xE4", 13);
    const std::string with_nul = kPlain + '\0';
    const std::string with_line_ends = with_nul + "\r\n\r\n";
    auto pick = [&](const std::string& bytes) { return bytes[random() % bytes.size()]; };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const size_t length = random() % (round % 10 == 0 ? 5000 : 300);
        const std::string& bytes = random() % 4 != 0 ? with_line_ends : with_nul;
        for (size_t i = 0; i < length; ++i) text += random() % 6 == 0 ? 'e' : pick(bytes);
        std::string find;
        const size_t needle_length = random() % 5;
        for (size_t i = 0; i < needle_length; ++i) find += pick(kPlain);
        if (random() % 3 == 0) find = random() % 2 ? "er" : "Error";
        const bool whole_word = random() % 2;
        const bool match_case = random() % 2;
        // A new file each time: rewriting one in place makes the file system flush it.
        std::filesystem::remove(dir / "f.log");
        const std::string path = dir.Write("f.log", text);

        grepsearch::GrepSearcher::UsePortableScannersForTest(round % 5 == 0);
        grepsearch::GrepSearcher searcher(find, whole_word, match_case);
        searcher.SetBufferSizeForTest(round % 7 == 0 ? 4096 : 8 + random() % 120);
        std::string flushed;
        if (round % 2) {
            searcher.SetSink(
                [&](std::string_view chunk) {
                    flushed.append(chunk);
                    return true;
                },
                1 + random() % 64);
        }
        ASSERT_EQ(searcher.SearchFile(path, "f.log"), grepsearch::GrepStatus::kDone);
        ASSERT_TRUE(searcher.Finish());
        const std::string got = flushed + searcher.Output();
        const std::string want = ReferenceGrep(text, "f.log", find, whole_word, match_case);
        ASSERT_EQ(got, want) << "round " << round << " find '" << find << "' whole word "
                             << whole_word << " match case " << match_case;
        EXPECT_EQ(searcher.BytesRead(), text.size());
    }
    grepsearch::GrepSearcher::UsePortableScannersForTest(false);
}

TEST(GrepSearcherTest, StopsWhenTheSinkFails) {
    TempDir dir;
    const std::string path = dir.Write("f.log", std::string(1000, 'e') + "\nerror\n");
    grepsearch::GrepSearcher searcher("error", false, false);
    searcher.SetBufferSizeForTest(64);
    searcher.SetSink([](std::string_view) { return false; }, 1);
    EXPECT_EQ(searcher.SearchFile(path, "f.log"), grepsearch::GrepStatus::kSinkFailed);
}

}  // namespace
