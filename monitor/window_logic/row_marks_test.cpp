#include "monitor/window_logic/row_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace monitor {
namespace {

// Ten rows: errors at 1 and 6, warnings at 3 and 8, "disk" in rows 3 and 6.
const std::vector<std::string> kPage = {
    "[10:00:00.000]:start",
    "[10:00:00.001]:ERROR disk gone",
    "plain",
    "WARN disk slow",
    "ERRORS is no level word",
    "nothing",
    "FATAL giving up on the disk",
    "Warning-free? no: Warning here",
    "WARNING again",
    "last",
};

RowMarks::LineAt Over(const std::vector<std::string>& lines) {
    return [&lines](size_t row) -> const std::string& { return lines.at(row); };
}

TEST(RowMarksTest, JumpsToTheNextAndPreviousRowOfAKindAndWrapsAtTheEnds) {
    // The warnings are 3, 7 and 8 ("Warning" capitalised counts, ERRORS does not).
    struct Case {
        const char* name;
        MarkKind kind;
        int from;
        bool include_from;
        int direction;
        int row;
        bool wrapped;
        size_t index;
        size_t total;
    };
    static const Case kCases[] = {
        {"next error after the selection", MarkKind::kError, 2, false, 1, 6, false, 2, 2},
        {"the selected error itself is last", MarkKind::kError, 1, false, 1, 6, false, 2, 2},
        {"past the last error: wraps to the top", MarkKind::kError, 6, false, 1, 1, true, 1, 2},
        {"previous error", MarkKind::kError, 5, false, -1, 1, false, 1, 2},
        {"before the first error: wraps to the bottom", MarkKind::kError, 1, false, -1, 6, true, 2,
         2},
        {"from the top row in view, that row first", MarkKind::kError, 1, true, 1, 1, false, 1, 2},
        {"no selection: from the first row", MarkKind::kWarning, -1, false, 1, 3, false, 1, 3},
        {"no selection backwards: from the last", MarkKind::kWarning, 10, false, -1, 8, false, 3,
         3},
        {"next warning", MarkKind::kWarning, 3, false, 1, 7, false, 2, 3},
        {"from the last row: wraps", MarkKind::kWarning, 9, false, 1, 3, true, 1, 3},
        {"search hits like marks", MarkKind::kSearchHit, 3, false, 1, 6, false, 3, 3},
        {"no bookmarks: nothing", MarkKind::kBookmark, 0, false, 1, -1, false, 0, 0},
    };
    RowMarks marks;
    marks.Reset(kPage.size());
    marks.SetSearch("DISK", false);
    for (const Case& c : kCases) {
        const SearchHit hit = marks.Jump(c.kind, c.from, c.include_from, c.direction, Over(kPage));
        EXPECT_EQ(hit.row, c.row) << c.name;
        EXPECT_EQ(hit.wrapped, c.wrapped) << c.name;
        EXPECT_EQ(hit.index, c.index) << c.name;
        EXPECT_EQ(hit.total, c.total) << c.name;
    }
}

TEST(RowMarksTest, StatusTextsSayWhereTheJumpWent) {
    EXPECT_EQ(JumpStatusText(MarkKind::kError, {6, false, 2, 2}, 1), "Error 2 of 2");
    EXPECT_EQ(JumpStatusText(MarkKind::kWarning, {3, true, 1, 1234}, 1),
              "Warning 1 of 1,234, wrapped to the top");
    EXPECT_EQ(JumpStatusText(MarkKind::kBookmark, {3, true, 2, 2}, -1),
              "Bookmark 2 of 2, wrapped to the bottom");
    EXPECT_EQ(JumpStatusText(MarkKind::kError, {}, 1), "No error lines on this page");
    EXPECT_EQ(JumpStatusText(MarkKind::kBookmark, {}, -1), "No bookmarked lines on this page");
}

// Answers are kept per row until the rows, the bookmarks or the search change: a line changed
// behind the marks' back is not looked at again, and each change is.
TEST(RowMarksTest, AnswersFollowAppendedRowsBookmarksAndSearch) {
    std::vector<std::string> lines = {"ERROR one", "two", "three"};
    RowMarks marks;
    marks.Reset(lines.size());
    EXPECT_EQ(marks.Rows(MarkKind::kError, Over(lines)), std::vector<size_t>{0});
    lines[1] = "ERROR behind its back";
    EXPECT_EQ(marks.Rows(MarkKind::kError, Over(lines)), std::vector<size_t>{0}) << "kept";

    lines.push_back("FATAL four");
    marks.Append(1);
    EXPECT_EQ(marks.Rows(MarkKind::kError, Over(lines)), (std::vector<size_t>{0, 3}));

    std::vector<std::string> marked = {"three"};
    marks.SetBookmarkTest([&marked](std::string_view line) {
        for (const std::string& m : marked) {
            if (m == line) return true;
        }
        return false;
    });
    EXPECT_EQ(marks.Rows(MarkKind::kBookmark, Over(lines)), std::vector<size_t>{2});
    marked.push_back("two");
    marks.BookmarksChanged();
    EXPECT_EQ(marks.Rows(MarkKind::kBookmark, Over(lines)), std::vector<size_t>{2})
        << "row 1 no longer holds \"two\"";
    marked.push_back("ERROR behind its back");
    marks.BookmarksChanged();
    EXPECT_EQ(marks.Rows(MarkKind::kBookmark, Over(lines)), (std::vector<size_t>{1, 2}));

    marks.SetSearch("o", true);
    EXPECT_EQ(marks.Rows(MarkKind::kSearchHit, Over(lines)), (std::vector<size_t>{0, 3}));
    marks.SetSearch("", true);
    EXPECT_TRUE(marks.Rows(MarkKind::kSearchHit, Over(lines)).empty());

    lines = {"WARN only"};
    marks.Reset(1);
    EXPECT_TRUE(marks.Rows(MarkKind::kError, Over(lines)).empty());
    EXPECT_EQ(marks.Rows(MarkKind::kWarning, Over(lines)), std::vector<size_t>{0});
}

TEST(RowMarksTest, ScrollMarksAreFractionsOfThePageOnePerPixelAndKind) {
    RowMarks marks;
    marks.Reset(kPage.size());
    marks.SetSearch("disk", true);
    marks.SetBookmarkTest([](std::string_view line) { return line == "last"; });
    // A groove as tall as the page has rows: one tick per marked row, in its row's middle.
    const std::vector<ScrollMark> want = {
        {0.15, MarkKind::kError},     {0.65, MarkKind::kError},     {0.35, MarkKind::kWarning},
        {0.75, MarkKind::kWarning},   {0.85, MarkKind::kWarning},   {0.95, MarkKind::kBookmark},
        {0.15, MarkKind::kSearchHit}, {0.35, MarkKind::kSearchHit}, {0.65, MarkKind::kSearchHit},
    };
    const std::vector<ScrollMark> got = marks.ScrollMarks(10, Over(kPage));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(got[i].position, want[i].position) << i;
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
    }
    // Two pixels: rows 0-4 share the first, 5-9 the second.
    const std::vector<ScrollMark> two = marks.ScrollMarks(2, Over(kPage));
    const std::vector<ScrollMark> want_two = {
        {0.15, MarkKind::kError},     {0.65, MarkKind::kError},    {0.35, MarkKind::kWarning},
        {0.75, MarkKind::kWarning},   {0.95, MarkKind::kBookmark}, {0.15, MarkKind::kSearchHit},
        {0.65, MarkKind::kSearchHit},
    };
    EXPECT_EQ(two, want_two);
    EXPECT_TRUE(marks.ScrollMarks(0, Over(kPage)).empty());

    // A full page of errors is never more ticks than the groove has pixels.
    const std::vector<std::string> errors(10001, "ERROR again");
    marks.Reset(errors.size());
    EXPECT_EQ(marks.ScrollMarks(400, Over(errors)).size(), 400u);
}

}  // namespace
}  // namespace monitor
