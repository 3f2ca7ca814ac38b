/*
 * Counts lines, warnings and errors per second in a ring of 600 buckets, where a second always
 * maps to the same slot. Writers go through At, which reuses a slot once its second is out of
 * date; readers go through Find, which rejects a slot holding another second. Old buckets are
 * therefore never swept, only recognised by their stored second. The remaining functions join
 * seconds into bars, count lines per day and count levels.
 */
#include "monitor/window_logic/rate_buckets.h"

#include <algorithm>

#include "monitor/window_logic/line_marker.h"

namespace monitor {

namespace {

size_t Slot(int64_t second) {
    // The remainder of a negative number is negative in C++, so -1 gives -1 and is moved up to
    // slot 599.
    const int64_t slot = second % RateBuckets::kSeconds;
    return static_cast<size_t>(slot < 0 ? slot + RateBuckets::kSeconds : slot);
}

}  // namespace

RateBucket& RateBuckets::At(int64_t second) {
    // A reading from before the newest second (the clock was set back) joins the newest.
    if (m_newest != INT64_MIN && second < m_newest) second = m_newest;
    m_newest = second;
    RateBucket& bucket = m_ring[Slot(second)];
    // The slot may still hold a second one or more full rounds earlier: 400 and 1000 both map to
    // slot 400.
    if (bucket.second != second) bucket = RateBucket{second, 0, 0, 0, -1};
    return bucket;
}

const RateBucket* RateBuckets::Find(int64_t second) const {
    const RateBucket& bucket = m_ring[Slot(second)];
    // The last condition matters for negative seconds: an untouched bucket has second 0 and would
    // otherwise match a query for 0 while the newest is still below it.
    return m_newest != INT64_MIN && bucket.second == second && second <= m_newest ? &bucket
                                                                                  : nullptr;
}

void RateBuckets::AddLines(int64_t second, uint64_t lines) {
    // A call with no lines leaves m_newest where it was.
    if (lines > 0) At(second).lines += lines;
}

void RateBuckets::AddPageLines(int64_t second, uint64_t warnings, uint64_t errors,
                               int64_t first_line) {
    RateBucket& bucket = At(second);
    bucket.warnings += warnings;
    bucket.errors += errors;
    if (bucket.first_line < 0) bucket.first_line = first_line;
}

std::vector<RateBucket> RateBuckets::Window(int64_t now) const {
    std::vector<RateBucket> window;
    window.reserve(kSeconds);
    // Both ends are included: for now = 1000 the window runs from 401 to 1000.
    for (int64_t s = now - kSeconds + 1; s <= now; ++s) {
        const RateBucket* bucket = Find(s);
        window.push_back(bucket != nullptr ? *bucket : RateBucket{s, 0, 0, 0, -1});
    }
    return window;
}

uint64_t RateBuckets::LinesPerSecond(int64_t now) const {
    // The second `now` is still filling, so its count would read too low.
    const RateBucket* bucket = Find(now - 1);
    return bucket != nullptr ? bucket->lines : 0;
}

uint64_t RateBuckets::Peak(int64_t now) const {
    uint64_t peak = 1;
    for (int64_t s = now - kSeconds + 1; s <= now; ++s) {
        if (const RateBucket* bucket = Find(s)) peak = std::max(peak, bucket->lines);
    }
    return peak;
}

std::vector<RateBucket> JoinSeconds(const std::vector<RateBucket>& window, int64_t per_bar) {
    if (per_bar <= 1) return window;
    const auto bar_of = [per_bar](int64_t second) {
        // Rounds down for negative seconds too: with 5 per bar, -1 and -5 both give -1. Plain
        // division would put -4 to 4 into one bar.
        return second >= 0 ? second / per_bar : (second - per_bar + 1) / per_bar;
    };
    std::vector<RateBucket> bars;
    for (const RateBucket& b : window) {
        // Only the last bar is compared, so the window has to be in time order. The outer bars can
        // be partial: 401 to 404 form the first bar of a window starting at 401.
        if (bars.empty() || bar_of(bars.back().second) != bar_of(b.second)) {
            bars.push_back(b);
            continue;
        }
        RateBucket& bar = bars.back();
        bar.lines += b.lines;
        bar.warnings += b.warnings;
        bar.errors += b.errors;
        if (bar.first_line < 0) bar.first_line = b.first_line;
    }
    return bars;
}

void DayCount::Add(int day, uint64_t lines) {
    // Any different day restarts the count, including an earlier one.
    if (day != m_day) {
        m_day = day;
        m_lines = 0;
    }
    m_lines += lines;
}

LevelCount CountLevels(const std::vector<std::string>& lines, size_t from) {
    LevelCount count;
    // A `from` at or past the end gives zero counts.
    for (size_t i = from; i < lines.size(); ++i) {
        const LineLevel level = FindLevel(lines[i]);
        if (level == LineLevel::kError) ++count.errors;
        if (level == LineLevel::kWarning) ++count.warnings;
    }
    return count;
}

}  // namespace monitor
