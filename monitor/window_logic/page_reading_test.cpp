/*
 * Checks the reading rules with tables of cases, each carrying a name that is printed on failure.
 * The first tests cover Auto Scroll, line picking and the notice texts. The later ones run the
 * searches FindAll and FindWrapping, and pass hits on to SearchStatusText, so the numbers a search
 * returns and the words shown for them are checked together.
 */
#include "monitor/window_logic/page_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace monitor {
namespace {

// The user's moves against Auto Scroll: leaving the end or picking lines stops it, End,
// the box and scrolling to the very end bring it back.
TEST(AutoScrollTest, YieldsToTheReaderAndComesBackAtTheEnd) {
    struct Case {
        const char* name;
        bool before;
        UserMove move;
        bool at_end;
        bool after;
        bool picks;
    };
    // Each row checks both functions for the same move. The rows with a pick and at_end true
    // matter most: an arrow, a click or Ctrl+A on the last line still stops Auto Scroll, since a
    // pick outweighs the position. Unticking the box stops it too, but picks nothing.
    const Case cases[] = {
        {"wheel up", true, UserMove::kScroll, false, false, false},
        {"wheel down at the end", true, UserMove::kScroll, true, true, false},
        {"dragging the handle to the bottom", false, UserMove::kScroll, true, true, false},
        {"scroll bar short of the end", false, UserMove::kScroll, false, false, false},
        {"PgUp or an arrow", true, UserMove::kLineKey, false, false, true},
        {"an arrow on the last line", true, UserMove::kLineKey, true, false, true},
        {"Home", true, UserMove::kHome, false, false, true},
        {"a click", true, UserMove::kClick, true, false, true},
        {"Ctrl+A", true, UserMove::kSelectAll, true, false, true},
        {"End", false, UserMove::kEnd, true, true, false},
        {"ticking the box", false, UserMove::kTickBox, false, true, false},
        {"unticking the box", true, UserMove::kUntickBox, true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AutoScrollAfter(c.before, c.move, c.at_end), c.after) << c.name;
        EXPECT_EQ(PicksLines(c.move), c.picks) << c.name;
    }
}

TEST(PageNoticeTest, SaysWhatWaitsAndWhatWasEmptied) {
    struct Case {
        const char* name;
        PageNotice notice;
        std::string text;
    };
    // The notices are filled in the order waiting, given_up, emptied. In {1, 999, 3} the three
    // emptyings stay unmentioned because a line waits. The limits are written out as 10,001 and 6
    // MiB, so a change to the page's constants has to be made here as well.
    const Case cases[] = {
        {"nothing to say", {}, ""},
        {"lines wait",
         {12345, 0, 0},
         "12,345 lines wait while you read (the page is full). Every line is in the log file. "
         "End or Auto Scroll shows the newest."},
        {"one waits, some given up",
         {1, 999, 3},
         "1 line wait while you read (the page is full); 999 older ones were not kept for the "
         "page. Every line is in the log file. End or Auto Scroll shows the newest."},
        {"emptied once",
         {0, 0, 1},
         "The page was emptied when it held 10,001 lines or 6 MiB. Every line is in the log "
         "file."},
        {"emptied often",
         {0, 0, 1200},
         "The page was emptied when it held 10,001 lines or 6 MiB (1,200 times). Every line is "
         "in the log file."},
    };
    for (const Case& c : cases) EXPECT_EQ(NoticeText(c.notice), c.text) << c.name;
}

TEST(FindAllTest, FindsEveryOccurrenceWithOrWithoutCase) {
    struct Case {
        const char* line;
        const char* text;
        bool match_case;
        std::vector<size_t> found;
    };
    // Results are byte offsets of occurrences that do not overlap: "aa" in "aaaa" is found at 0
    // and 2, not at 1. In the accented case the second word differs in its last byte, so only
    // offset 0 counts.
    const Case cases[] = {
        {"Error error ERROR", "error", false, {0, 6, 12}},
        {"Error error ERROR", "error", true, {6}},
        {"aaaa", "aa", false, {0, 2}},
        {"caf\xc3\xa9 CAF\xc3\x89", "caf\xc3\xa9", false, {0}},  // only A to Z fold
        {"short", "longer text", false, {}},
        {"x", "x", false, {0}},
        {"abAB", "b", false, {1, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindAll(c.line, c.text, c.match_case), c.found) << c.line << " / " << c.text;
    }
}

// The search starts where it is told, wraps past either end and says so, and gives the hit's
// place among all the rows that hold the text.
TEST(FindWrappingTest, StartsWhereToldWrapsAndCounts) {
    // "hit" stands in rows 0, 2 and 5 when case is ignored, so the total is 3 and these rows have
    // the places 1, 2 and 3.
    const std::vector<std::string> rows = {"hit 0", "b", "hit 2", "d", "e", "HIT 5", "g"};
    // The return type is spelled out because a lambda would otherwise return a copy of the string.
    const auto at = [&rows](size_t i) -> const std::string& { return rows[i]; };
    struct Case {
        const char* name;
        int direction;
        int from;
        bool include_from;
        int row;
        bool wrapped;
        size_t index;
    };
    // include_from decides whether the starting row may itself be the hit: from row 2 the answer
    // is 2 when it is included and 5 when it is not. Going on from 5 passes the end and gives row
    // 0 with wrapped set. A start of -1 going forwards begins at row 0 and does not count as a
    // wrap.
    const Case cases[] = {
        {"first line in view holds it", 1, 2, true, 2, false, 2},
        {"after the picked line", 1, 2, false, 5, false, 3},
        {"past the end", 1, 5, false, 0, true, 1},
        {"from the first line in view", 1, 3, true, 5, false, 3},
        {"backwards from a picked line", -1, 2, false, 0, false, 1},
        {"backwards past the start", -1, 0, false, 5, true, 3},
        {"backwards from the view's first line", -1, 4, true, 2, false, 2},
        {"no line in view", 1, -1, true, 0, false, 1},
    };
    for (const Case& c : cases) {
        const SearchHit hit =
            FindWrapping(rows.size(), at, "hit", false, c.direction, c.from, c.include_from);
        EXPECT_EQ(hit.row, c.row) << c.name;
        EXPECT_EQ(hit.wrapped, c.wrapped) << c.name;
        EXPECT_EQ(hit.index, c.index) << c.name;
        EXPECT_EQ(hit.total, 3u) << c.name;
    }
    // With case matched, only row 5 holds "HIT". Starting after it, the search goes all the way
    // round and comes back to it, so the starting row is looked at last even when it is excluded
    // at first.
    const SearchHit only = FindWrapping(rows.size(), at, "HIT", true, 1, 5, false);
    EXPECT_EQ(only.row, 5) << "the only hit, found again after wrapping";
    EXPECT_TRUE(only.wrapped);
    EXPECT_EQ(SearchStatusText(only, 1), "1 of 1, wrapped to the top");
    const SearchHit none = FindWrapping(rows.size(), at, "nothing", false, 1, 0, true);
    EXPECT_EQ(none.row, -1);
    EXPECT_EQ(none.total, 0u);
    EXPECT_EQ(SearchStatusText(none, 1), "");
    // The fields are row, wrapped, index and total. The status shows index, which counts from 1,
    // and not the row.
    EXPECT_EQ(SearchStatusText({2, false, 2, 1234}, -1), "2 of 1,234");
    EXPECT_EQ(SearchStatusText({2, true, 2, 3}, -1), "2 of 3, wrapped to the bottom");
}

}  // namespace
}  // namespace monitor
