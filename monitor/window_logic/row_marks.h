#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/window_logic/line_marker.h"
#include "monitor/window_logic/page_logic.h"

// What stands out among the rows of a page: error and warning lines (by monitor::FindLevel, the
// rule that colours them and counts them for the tabs), the user's bookmarks and the rows that
// hold the page's search text. It answers the jumps to the next or previous row of a kind and
// where the scroll bar shows them. Each row's answers are worked out once, when first asked,
// and kept until the row changes (rows appended, the page emptied or filtered) or the
// bookmarks or the search text change; the scroll bar's positions are kept until then too, so
// that painting never looks at the lines. Qt-free; window thread only.
namespace monitor {

enum class MarkKind : uint8_t { kError, kWarning, kBookmark, kSearchHit };

// A tick on the scroll bar: `position` is the row's place as a fraction of the page, 0 at the
// top and below 1 at the bottom (the middle of the row: (row + 0.5) / rows).
struct ScrollMark {
    double position = 0;
    MarkKind kind = MarkKind::kError;

    bool operator==(const ScrollMark&) const = default;
};

class RowMarks {
public:
    // The line of a row (below the row count).
    using LineAt = std::function<const std::string&(size_t row)>;

    // Every row is new; the page shows `rows` rows.
    void Reset(size_t rows);
    // `rows` rows were appended at the end.
    void Append(size_t rows);
    size_t RowCount() const { return m_flags.size(); }

    // Which lines are bookmarked (an empty test: none). Forgets what rows said before.
    void SetBookmarkTest(LineTest test);
    // The bookmarks changed behind the same test: every row is asked again.
    void BookmarksChanged();
    // The search text whose rows are marked (monitor::FindAll; none when empty).
    void SetSearch(std::string text, bool match_case);

    // True when `row` (below RowCount()) is of `kind`.
    bool Has(MarkKind kind, size_t row, const LineAt& line_at);
    // The rows of `kind`, ascending.
    std::vector<size_t> Rows(MarkKind kind, const LineAt& line_at);
    // The next (direction > 0) or previous row of `kind` from row `from`, as the page's search
    // goes (monitor::FindWrapping): `from` itself is looked at first when `include_from`, else
    // last; past the end (start) it goes on from the other end and says so. `from` may be -1
    // (or RowCount()). The index and total count the rows of that kind.
    SearchHit Jump(MarkKind kind, int from, bool include_from, int direction,
                   const LineAt& line_at);

    // The scroll bar's ticks for a groove of `bins` pixels: one per kind and pixel (the first
    // row there), errors first, then warnings, bookmarks and search hits, each by position.
    // Worked out again only after a change of the rows, bookmarks, search or `bins`.
    const std::vector<ScrollMark>& ScrollMarks(int bins, const LineAt& line_at);

private:
    uint8_t Flags(size_t row, const LineAt& line_at);
    // Clears `known` (and the answer bits `answers`) of every row.
    void Forget(uint8_t known, uint8_t answers);

    std::vector<uint8_t> m_flags;  // per row: which answers are known, and the answers
    LineTest m_bookmarked;
    std::string m_search;
    bool m_search_case = false;
    std::vector<ScrollMark> m_marks;
    int m_marks_bins = -1;  // -1: m_marks must be worked out again
};

// What the status bar says after a jump in `direction` to the next row of `kind`: "Error 3 of
// 17", with ", wrapped to the top" (bottom) when it went past the end; "No error lines on this
// page" when there is none. Warnings, bookmarks and search hits alike.
std::string JumpStatusText(MarkKind kind, const SearchHit& hit, int direction);

}  // namespace monitor
