/*
 * Checks the merged log search end to end on files in temporary folders, then the line matcher and
 * the date and file name parsers on their own. Four of the five search tests share one path:
 * TwoChannels builds the query, the test writes its files, and RunQuery runs the search and turns
 * the hits into short strings, which are compared with the expected list, order included. The test
 * for stopping and cancelling drives MergedGrep directly, because it needs its own callback result
 * and the cancel flag. The dates in the file names are chosen around kDay, so the two must change
 * together.
 */
#include "monitor/grep/merged_grep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archiver/zip_writer.h"
#include "monitor/grep/day_file.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

// The middle day of the range that TwoChannels asks for, as days since 1970-01-01. The file names
// in the tests spell it out as 20260314.
const int kDay = *DayFromDate(2026, 3, 14);

// Holds plain pointers, which is enough for the string literals in the static case table.
struct File {
    const char* path;  // below the temporary folder
    const char* text;
};

// The hits of a run as "CAPTION FILE(LINE):TEXT" with the file's name only.
struct RunResult {
    // In the order the search delivered them, so comparing the vectors checks the merge order too.
    std::vector<std::string> hits;
    std::vector<std::string> errors;
    MergedGrepSummary summary;
};

// Takes the query by value because it rewrites the folders: the caller's copy keeps its relative
// ones and can be changed and run again against the same directory.
RunResult RunQuery(const TempDir& dir, MergedGrepQuery query) {
    for (GrepChannel& c : query.channels) c.folder = dir / c.folder;
    RunResult result;
    // Gets a copy, so `query` stays intact for the callback below, which looks up captions by
    // channel index.
    MergedGrep grep(query);
    EXPECT_EQ(grep.Error(), "");
    // The lowest possible value, so the first hit passes the order check whatever its time.
    int64_t last = INT64_MIN;
    result.summary = grep.Run(
        [&](const MergedGrepHit& hit) {
            // Holds for every run made through this helper: times may repeat but never go back. A
            // line whose stamp was set back passes because its time is the one the stream had
            // reached, not the stamp in its text.
            EXPECT_GE(hit.time_ms, last) << hit.text;
            last = hit.time_ms;
            const std::string file(hit.file);
            // The views in the hit die with this call, so their text is copied. For
            // ".../db/A.zip/B.log" the slash search starts just before ".zip/" and finds the slash
            // ahead of "A", which keeps "A.zip/B.log". For a plain file the inner search gives
            // npos, and npos - 1 is still beyond the end, so the last slash of the path is found.
            result.hits.push_back(query.channels[hit.channel].caption + " " +
                                  file.substr(file.rfind('/', file.rfind(".zip/") - 1) + 1) + "(" +
                                  std::to_string(hit.line) + "):" + std::string(hit.text));
            return true;
        },
        [&](const std::string& why) { result.errors.push_back(why); });
    return result;
}

// Folders are relative here and get joined to the temporary directory in RunQuery. Db stands first
// on purpose: the case with equal stamps relies on it winning ties.
MergedGrepQuery TwoChannels() {
    MergedGrepQuery query;
    query.what = "hit";
    // Both ends are searched, so the range is 13 to 15 March; the files of the 12th and the 16th
    // in the last case fall just outside.
    query.from_day = kDay - 1;
    query.to_day = kDay + 1;
    query.channels = {{"Db", "db", "DB"}, {"Net", "net", "NE"}};
    return query;
}

TEST(MergedGrepTest, MergesTheChannelsInTimeOrder) {
    struct Case {
        const char* name;
        std::vector<File> files;
        std::vector<std::string> expected;
    };
    // Two cases need working out. Before midnight: in the file of the 15th, 23:59:59.900 is
    // followed by 00:00:00.100, a fall of more than twelve hours, so the first line counts as the
    // 14th and comes 50 ms ahead of Net's 23:59:59.950. Clock set back: Db's second line, stamped
    // 10:00:01.000, keeps the time 10:00:05.000 already reached, so Net's 10:00:03.000 goes before
    // both Db lines.
    static const std::vector<Case> kCases = {
        {"stamped lines interleave",
         {{"db/DB20260314.log", "[10:00:00.000]:hit a\r\n[10:00:02.000]:hit c\r\n"},
          {"net/NE20260314.log", "[10:00:01.000]:hit b\r\n[10:00:03.000]:hit d\r\n"}},
         {"Db DB20260314.log(1):[10:00:00.000]:hit a", "Net NE20260314.log(1):[10:00:01.000]:hit b",
          "Db DB20260314.log(2):[10:00:02.000]:hit c",
          "Net NE20260314.log(2):[10:00:03.000]:hit d"}},
        {"unstamped lines follow the last stamped line before them",
         {{"db/DB20260314.log", "[10:00:00.000]:start\r\n  hit in a dump\r\n[10:00:05.000]:x\r\n"},
          {"net/NE20260314.log", "[10:00:01.000]:hit net\r\n"}},
         {"Db DB20260314.log(2):  hit in a dump", "Net NE20260314.log(1):[10:00:01.000]:hit net"}},
        {"unstamped lines before any stamp take the start of the day",
         {{"db/DB20260314.log", "hit first\r\n[00:00:00.001]:hit second\r\n"},
          {"net/NE20260313.log", "[23:59:59.999]:hit earlier day\r\n"}},
         {"Net NE20260313.log(1):[23:59:59.999]:hit earlier day", "Db DB20260314.log(1):hit first",
          "Db DB20260314.log(2):[00:00:00.001]:hit second"}},
        {"equal stamps: the channel listed first, then file order",
         {{"net/NE20260314.log", "[10:00:00.000]:hit n1\r\n[10:00:00.000]:hit n2\r\n"},
          {"db/DB20260314.log", "[10:00:00.000]:hit d1\r\n[10:00:00.000]:hit d2\r\n"}},
         {"Db DB20260314.log(1):[10:00:00.000]:hit d1",
          "Db DB20260314.log(2):[10:00:00.000]:hit d2",
          "Net NE20260314.log(1):[10:00:00.000]:hit n1",
          "Net NE20260314.log(2):[10:00:00.000]:hit n2"}},
        {"the day of the file counts before the stamp",
         {{"db/DB20260315.log", "[01:00:00.000]:hit next day\r\n"},
          {"net/NE20260314.log", "[23:00:00.000]:hit day\r\n"}},
         {"Net NE20260314.log(1):[23:00:00.000]:hit day",
          "Db DB20260315.log(1):[01:00:00.000]:hit next day"}},
        {"split files in index order, after the earlier day",
         {{"db/DB20260314-010.log", "[12:00:00.000]:hit ten\r\n"},
          {"db/DB20260314-009.log", "[11:00:00.000]:hit nine\r\n"},
          {"db/DB20260313-011.log", "[13:00:00.000]:hit day before\r\n"},
          {"net/NE20260314-001.log", "[11:30:00.000]:hit net\r\n"}},
         {"Db DB20260313-011.log(1):[13:00:00.000]:hit day before",
          "Db DB20260314-009.log(1):[11:00:00.000]:hit nine",
          "Net NE20260314-001.log(1):[11:30:00.000]:hit net",
          "Db DB20260314-010.log(1):[12:00:00.000]:hit ten"}},
        {"channels sharing a folder keep to their prefix",
         {{"db/DB20260314.log", "[10:00:02.000]:hit db\r\n"},
          {"db/NE20260314.log", "[10:00:01.000]:hit net here\r\n"},
          {"db/DBX20260314.log", "[10:00:00.000]:hit other prefix\r\n"}},
         {"Db DB20260314.log(1):[10:00:02.000]:hit db"}},
        {"lines written before midnight into the next day's file",
         {{"db/DB20260315.log",
           "[23:59:59.900]:hit late\r\n[00:00:00.100]:hit early\r\n[00:00:02.000]:hit later\r\n"},
          {"net/NE20260314.log", "[23:59:59.950]:hit net late\r\n"},
          {"net/NE20260315.log", "[00:00:01.000]:hit net early\r\n"}},
         {"Db DB20260315.log(1):[23:59:59.900]:hit late",
          "Net NE20260314.log(1):[23:59:59.950]:hit net late",
          "Db DB20260315.log(2):[00:00:00.100]:hit early",
          "Net NE20260315.log(1):[00:00:01.000]:hit net early",
          "Db DB20260315.log(3):[00:00:02.000]:hit later"}},
        {"a clock set back keeps file order",
         {{"db/DB20260314.log", "[10:00:05.000]:hit a\r\n[10:00:01.000]:hit b\r\n"},
          {"net/NE20260314.log", "[10:00:03.000]:hit net\r\n"}},
         {"Net NE20260314.log(1):[10:00:03.000]:hit net",
          "Db DB20260314.log(1):[10:00:05.000]:hit a",
          "Db DB20260314.log(2):[10:00:01.000]:hit b"}},
        {"days outside the range and other names are not searched",
         {{"db/DB20260312.log", "[10:00:00.000]:hit too early\r\n"},
          {"db/DB20260316.log", "[10:00:00.000]:hit too late\r\n"},
          {"db/DB2026031.log", "[10:00:00.000]:hit short name\r\n"},
          {"db/DB20260314.txt", "[10:00:00.000]:hit other extension\r\n"},
          {"db/DB20260230.log", "[10:00:00.000]:hit no such date\r\n"},
          {"db/DB20260314-01.log", "[10:00:00.000]:hit bad index\r\n"}},
         {}},
    };
    for (const Case& c : kCases) {
        // A new directory per case, so that files of an earlier case can't add hits to this one.
        TempDir dir;
        for (const File& f : c.files) dir.Write(f.path, f.text);
        const RunResult result = RunQuery(dir, TwoChannels());
        EXPECT_EQ(result.hits, c.expected) << c.name;
        // Some cases write nothing below net/, and the last one has only files that must be passed
        // over; neither may count as an error.
        EXPECT_TRUE(result.errors.empty()) << c.name;
    }
}

TEST(MergedGrepTest, SelectsTheChannelsAsked) {
    TempDir dir;
    dir.Write("db/DB20260314.log", "[10:00:00.000]:hit db\r\n");
    dir.Write("net/NE20260314.log", "[10:00:00.000]:hit net\r\n");
    MergedGrepQuery query = TwoChannels();
    // Net moves to index 0. The caption in the expected hit is right only if the hit's channel
    // index refers to the channels of this query.
    query.channels.erase(query.channels.begin());
    EXPECT_EQ(RunQuery(dir, query).hits,
              std::vector<std::string>{"Net NE20260314.log(1):[10:00:00.000]:hit net"});
    // A channel without a folder has nothing yet: no error.
    query.channels = {{"New", "new", "NW"}};
    const RunResult none = RunQuery(dir, query);
    EXPECT_TRUE(none.hits.empty());
    EXPECT_TRUE(none.errors.empty());
}

// Hits are found across piece boundaries, with their line numbers, in files longer than a
// piece and with lines longer than a piece.
TEST(MergedGrepTest, CountsLinesAcrossPieces) {
    TempDir dir;
    std::string text;
    std::vector<std::string> expected;
    // The short lines come to about 800 KB, several times the 128 KiB read buffer, so lines get
    // cut at piece ends and the line count has to carry over.
    for (int i = 1; i <= 30000; ++i) {
        std::string line = "[10:00:00.000]:line " + std::to_string(i);
        if (i % 997 == 0) {
            line += " hit";
            expected.push_back("Db DB20260314.log(" + std::to_string(i) + "):" + line);
        }
        if (i == 20000) {
            // More than twice the read buffer, with the hit at its far end: the line has to be
            // held whole to be matched and handed over in full.
            line += std::string(300 * 1024, 'x') + " hit";
            expected.push_back("Db DB20260314.log(" + std::to_string(i) + "):" + line);
        }
        text += line + "\r\n";
    }
    text += "no line end at the end hit";
    expected.push_back("Db DB20260314.log(30001):no line end at the end hit");
    dir.Write("db/DB20260314.log", text);
    MergedGrepQuery query = TwoChannels();
    query.channels.resize(1);
    const RunResult result = RunQuery(dir, query);
    EXPECT_EQ(result.hits, expected);
    // Each byte counts once, even where the start of a cut line is kept for the next piece.
    EXPECT_EQ(result.summary.bytes, text.size());
}

TEST(MergedGrepTest, SearchesTheDaysArchives) {
    TempDir dir;
    dir.Write("db/DB20260314-001.log", "[09:00:00.000]:hit archived\r\n");
    dir.Write("db/DB20260314-002.log", "[10:00:00.000]:hit live\r\n");
    dir.Write("net/NE20260314-001.log", "[09:30:00.000]:hit net packed and kept\r\n");
    ZipEntryList entries;
    entries.push_back(LoadZipEntry(dir / "db/DB20260314-001.log", "DB20260314-001.log"));
    ASSERT_EQ(WriteZipArchive(entries, dir / "db/DB20260314-001.zip", nullptr),
              ZipResult::kWritten);
    entries.clear();
    entries.push_back(LoadZipEntry(dir / "net/NE20260314-001.log", "NE20260314-001.log"));
    ASSERT_EQ(WriteZipArchive(entries, dir / "net/NE20260314-001.zip", nullptr),
              ZipResult::kWritten);
    // Leaves the Db file in its archive only, while the Net file exists both packed and unpacked.
    std::filesystem::remove(dir / "db/DB20260314-001.log");

    MergedGrepQuery query = TwoChannels();
    // Without `zip` the archived Db line must stay out, although its archive lies in the searched
    // folder.
    EXPECT_EQ(RunQuery(dir, query).hits,
              (std::vector<std::string>{
                  "Net NE20260314-001.log(1):[09:30:00.000]:hit net packed and kept",
                  "Db DB20260314-002.log(1):[10:00:00.000]:hit live"}));
    query.zip = true;
    // The packed file still beside its archive is searched once.
    EXPECT_EQ(RunQuery(dir, query).hits,
              (std::vector<std::string>{
                  "Db DB20260314-001.zip/DB20260314-001.log(1):[09:00:00.000]:hit archived",
                  "Net NE20260314-001.log(1):[09:30:00.000]:hit net packed and kept",
                  "Db DB20260314-002.log(1):[10:00:00.000]:hit live"}));

    // A damaged archive is reported by name; the other files are still searched.
    dir.Write("net/NE20260314-002.zip", "PK not really");
    const RunResult damaged = RunQuery(dir, query);
    // The same three hits as before the damaged archive was added.
    EXPECT_EQ(damaged.hits.size(), 3u);
    ASSERT_EQ(damaged.errors.size(), 1u);
    EXPECT_NE(damaged.errors[0].find("NE20260314-002.zip: not a ZIP archive"), std::string::npos)
        << damaged.errors[0];
}

TEST(MergedGrepTest, StopsWhenCancelledOrTold) {
    TempDir dir;
    dir.Write("db/DB20260314.log", "[10:00:00.000]:hit 1\r\n[10:00:01.000]:hit 2\r\n");
    MergedGrepQuery query = TwoChannels();
    query.channels[0].folder = dir / "db";
    MergedGrep grep(query);
    int seen = 0;
    // The callback returns false on its first call (1 < 1), so the second matching line must not
    // reach it.
    EXPECT_TRUE(grep.Run([&](const MergedGrepHit&) { return ++seen < 1; }, {}).stopped);
    EXPECT_EQ(seen, 1);
    // Already set before Run starts. MergedGrep stores just the pointer, so the flag has to
    // outlive the run.
    std::atomic<bool> cancel{true};
    grep.SetCancelFlag(&cancel);
    EXPECT_TRUE(grep.Run([&](const MergedGrepHit&) { return ++seen < 1; }, {}).cancelled);
    // Still 1 from the first run: the cancelled run delivered nothing.
    EXPECT_EQ(seen, 1);
}

TEST(LineFinderTest, MatchesLinesAsGrepDoes) {
    struct Case {
        const char* line;
        const char* what;
        // In the order in which the loop below fills LineFinder::Options; all three are bool, so a
        // swap would compile unnoticed.
        bool regex, whole_word, match_case;
        bool hit;
    };
    // The folding rows use bytes that differ by 0x20, just as the two cases of a letter do: '@'
    // and '`', '[' and '{', and the second bytes 0x84 and 0xa4. Folding by setting that bit
    // without checking for a letter would make the fourth row match.
    static const Case kCases[] = {
        {"Disk ERROR here", "error", false, false, false, true},
        {"Disk ERROR here", "error", false, false, true, false},
        // Only A to Z fold: the bytes beside them and non-ASCII bytes stay.
        {"long line [A@Z] \xc3\x84 the end", "[a@z] \xc3\x84", false, false, false, true},
        {"long line {a`z} \xc3\xa4 the end", "[a@z] \xc3\x84", false, false, false, false},
        {"errors and error", "error", false, true, false, true},  // a later occurrence counts
        {"errors", "error", false, true, false, false},
        {"my_error", "error", false, true, false, false},  // '_' is part of a word
        {"(error)", "error", false, true, false, true},
        {"line\r", "line\r", false, false, false, false},  // the CR is no part of the text
        {"code 42 failed", "code [0-9]+ fail", true, false, false, true},
        {"CODE 42", "code [0-9]+$", true, false, false, true},
        {"CODE 42", "code [0-9]+", true, false, true, false},
        {"code 427x", "[0-9]+", true, true, false, false},
        {"code 427 x", "[0-9]+", true, true, false, true},
    };
    for (const Case& c : kCases) {
        LineFinder finder(c.what, {c.regex, c.whole_word, c.match_case});
        // Ends the test on a pattern that fails to compile, before its match result is looked at.
        ASSERT_EQ(finder.Error(), "") << c.line;
        EXPECT_EQ(finder.Matches(c.line), c.hit) << c.line << " / " << c.what;
    }
    size_t begin = 0;
    size_t length = 0;
    LineFinder word("error", {false, true, false});
    ASSERT_TRUE(word.Locate("errors, ERROR!", begin, length));
    // "errors" at 0 is passed over because an 's' follows the match; the whole word begins after
    // the comma and the space, at 8.
    EXPECT_EQ(begin, 8u);
    EXPECT_EQ(length, 5u);
    LineFinder regex("[0-9]+ms", {true, false, false});
    ASSERT_TRUE(regex.Locate("took 250MS\r", begin, length));
    EXPECT_EQ(begin, 5u);
    // "250MS" is matched without regard to case, and the CR after it is not counted.
    EXPECT_EQ(length, 5u);
    EXPECT_FALSE(regex.Locate("took long", begin, length));
    // An unclosed group and, below, an empty text must both be reported through Error().
    EXPECT_NE(LineFinder("a(", {true, false, false}).Error(), "");
    EXPECT_NE(LineFinder("", {false, false, false}).Error(), "");
}

TEST(DayFileTest, ReadsDatesAndNames) {
    EXPECT_EQ(ParseIsoDay("2026-03-14"), kDay);
    EXPECT_EQ(FormatIsoDay(kDay), "2026-03-14");
    // In turn: no leap year, a month of one digit, a trailing character, nothing at all, and the
    // wrong separators.
    for (const char* bad : {"2026-02-29", "2026-3-14", "2026-03-14x", "", "2026/03/14"}) {
        EXPECT_FALSE(ParseIsoDay(bad)) << bad;
    }
    EXPECT_EQ(ParseIsoDay("2024-02-29"), *DayFromDate(2024, 2, 29));
    const auto split = ParseDayFileName("MA20260314-012.zip", "MA", true);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->day, kDay);
    // The index is read as decimal despite its leading zero; as octal, 012 would be 10.
    EXPECT_EQ(split->index, 12);
    EXPECT_TRUE(split->zip);
    // The same name is refused once the last argument no longer admits archives.
    EXPECT_FALSE(ParseDayFileName("MA20260314-012.zip", "MA", false));
}

}  // namespace
