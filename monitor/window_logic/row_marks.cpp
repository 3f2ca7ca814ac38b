#include "monitor/window_logic/row_marks.h"

#include <algorithm>
#include <array>

#include "monitor/window_logic/unseen_state.h"

namespace monitor {

namespace {

constexpr uint8_t kLevelKnown = 1u << 0;
constexpr uint8_t kError = 1u << 1;
constexpr uint8_t kWarning = 1u << 2;
constexpr uint8_t kBookmarkKnown = 1u << 3;
constexpr uint8_t kBookmark = 1u << 4;
constexpr uint8_t kHitKnown = 1u << 5;
constexpr uint8_t kHit = 1u << 6;

uint8_t Bit(MarkKind kind) {
    switch (kind) {
        case MarkKind::kError:
            return kError;
        case MarkKind::kWarning:
            return kWarning;
        case MarkKind::kBookmark:
            return kBookmark;
        case MarkKind::kSearchHit:
            return kHit;
    }
    return 0;
}

}  // namespace

void RowMarks::Reset(size_t rows) {
    m_flags.assign(rows, 0);
    m_marks_bins = -1;
}

void RowMarks::Append(size_t rows) {
    if (rows == 0) return;
    m_flags.resize(m_flags.size() + rows, 0);
    m_marks_bins = -1;
}

void RowMarks::Forget(uint8_t known, uint8_t answers) {
    const uint8_t keep = static_cast<uint8_t>(~(known | answers));
    for (uint8_t& flags : m_flags) flags &= keep;
    m_marks_bins = -1;
}

void RowMarks::SetBookmarkTest(LineTest test) {
    m_bookmarked = std::move(test);
    BookmarksChanged();
}

void RowMarks::BookmarksChanged() { Forget(kBookmarkKnown, kBookmark); }

void RowMarks::SetSearch(std::string text, bool match_case) {
    if (text == m_search && match_case == m_search_case) return;
    m_search = std::move(text);
    m_search_case = match_case;
    Forget(kHitKnown, kHit);
}

uint8_t RowMarks::Flags(size_t row, const LineAt& line_at) {
    uint8_t& flags = m_flags[row];
    constexpr uint8_t kAllKnown = kLevelKnown | kBookmarkKnown | kHitKnown;
    if ((flags & kAllKnown) == kAllKnown) return flags;
    const std::string& line = line_at(row);
    if ((flags & kLevelKnown) == 0) {
        const LineLevel level = FindLevel(line);
        flags |= kLevelKnown;
        if (level == LineLevel::kError) flags |= kError;
        if (level == LineLevel::kWarning) flags |= kWarning;
    }
    if ((flags & kBookmarkKnown) == 0) {
        flags |= kBookmarkKnown;
        if (m_bookmarked && m_bookmarked(line)) flags |= kBookmark;
    }
    if ((flags & kHitKnown) == 0) {
        flags |= kHitKnown;
        if (!m_search.empty() && !FindAll(line, m_search, m_search_case).empty()) flags |= kHit;
    }
    return flags;
}

bool RowMarks::Has(MarkKind kind, size_t row, const LineAt& line_at) {
    return row < m_flags.size() && (Flags(row, line_at) & Bit(kind)) != 0;
}

std::vector<size_t> RowMarks::Rows(MarkKind kind, const LineAt& line_at) {
    std::vector<size_t> rows;
    const uint8_t bit = Bit(kind);
    for (size_t row = 0; row < m_flags.size(); ++row) {
        if ((Flags(row, line_at) & bit) != 0) rows.push_back(row);
    }
    return rows;
}

SearchHit RowMarks::Jump(MarkKind kind, int from, bool include_from, int direction,
                         const LineAt& line_at) {
    SearchHit hit;
    const std::vector<size_t> rows = Rows(kind, line_at);
    hit.total = rows.size();
    if (rows.empty()) return hit;
    const auto ascending = [](size_t row, long long value) {
        return static_cast<long long>(row) < value;
    };
    size_t pick = 0;
    if (direction > 0) {
        // The first row of the kind at or after the start.
        const long long start = include_from ? from : static_cast<long long>(from) + 1;
        const auto it = std::lower_bound(rows.begin(), rows.end(), start, ascending);
        hit.wrapped = it == rows.end();
        pick = hit.wrapped ? 0 : static_cast<size_t>(it - rows.begin());
    } else {
        // The last row of the kind at or before the start.
        const long long start = include_from ? from : static_cast<long long>(from) - 1;
        const auto it = std::lower_bound(rows.begin(), rows.end(), start + 1, ascending);
        hit.wrapped = it == rows.begin();
        pick = hit.wrapped ? rows.size() - 1 : static_cast<size_t>(it - rows.begin()) - 1;
    }
    hit.row = static_cast<int>(rows[pick]);
    hit.index = pick + 1;
    return hit;
}

const std::vector<ScrollMark>& RowMarks::ScrollMarks(int bins, const LineAt& line_at) {
    if (bins == m_marks_bins) return m_marks;
    m_marks.clear();
    m_marks_bins = bins;
    const size_t count = m_flags.size();
    if (bins <= 0 || count == 0) return m_marks;
    static constexpr std::array<MarkKind, 4> kKinds = {MarkKind::kError, MarkKind::kWarning,
                                                       MarkKind::kBookmark, MarkKind::kSearchHit};
    // Rows that share a pixel give one tick: a 10,001-row page of errors is at most `bins`
    // ticks per kind, however many rows there are.
    std::array<long long, kKinds.size()> last_bin;
    last_bin.fill(-1);
    std::array<std::vector<ScrollMark>, kKinds.size()> by_kind;
    for (size_t row = 0; row < count; ++row) {
        const uint8_t flags = Flags(row, line_at);
        if ((flags & (kError | kWarning | kBookmark | kHit)) == 0) continue;
        const double position = (static_cast<double>(row) + 0.5) / static_cast<double>(count);
        const long long bin = static_cast<long long>(position * bins);
        for (size_t k = 0; k < kKinds.size(); ++k) {
            if ((flags & Bit(kKinds[k])) == 0 || bin == last_bin[k]) continue;
            last_bin[k] = bin;
            by_kind[k].push_back({position, kKinds[k]});
        }
    }
    for (const std::vector<ScrollMark>& marks : by_kind) {
        m_marks.insert(m_marks.end(), marks.begin(), marks.end());
    }
    return m_marks;
}

std::string JumpStatusText(MarkKind kind, const SearchHit& hit, int direction) {
    static constexpr const char* kNames[] = {"error", "warning", "bookmarked", "search hit"};
    const char* name = kNames[static_cast<size_t>(kind)];
    if (hit.row < 0) {
        return std::string("No ") + name + (kind == MarkKind::kSearchHit ? "s" : " lines") +
               " on this page";
    }
    static constexpr const char* kCaptions[] = {"Error", "Warning", "Bookmark", "Search hit"};
    std::string text = std::string(kCaptions[static_cast<size_t>(kind)]) + " " +
                       GroupDigits(hit.index) + " of " + GroupDigits(hit.total);
    if (hit.wrapped) text += direction > 0 ? ", wrapped to the top" : ", wrapped to the bottom";
    return text;
}

}  // namespace monitor
