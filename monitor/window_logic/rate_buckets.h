#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The rate of one channel over the last ten minutes, one bucket per second, for the chart
// under the pages and the status bar: how many lines arrived in each second, how many of them
// were warnings and errors, and which page line was the first of that second (so that a click
// on a bar can jump there). Seconds are whole seconds of any clock the caller reads (the
// window hands in the system clock, tests a number they move). Window thread only.
namespace monitor {

struct RateBucket {
    int64_t second = 0;
    uint64_t lines = 0;
    uint64_t warnings = 0;
    uint64_t errors = 0;
    // The page's running line number (lines ever appended to it, from 0) of the first line
    // counted in this second; -1 when none is known.
    int64_t first_line = -1;
};

class RateBuckets {
public:
    // Seconds kept: ten minutes.
    static constexpr int kSeconds = 600;

    // `lines` lines arrived in `second`. Seconds move forward only; an older second is counted
    // in the newest one.
    void AddLines(int64_t second, uint64_t lines);
    // Lines reached the page in `second`: `warnings` and `errors` among them, the first with
    // the running line number `first_line`.
    void AddPageLines(int64_t second, uint64_t warnings, uint64_t errors, int64_t first_line);

    // The kSeconds buckets ending with `now`, oldest first; seconds without lines are empty
    // buckets of their own.
    std::vector<RateBucket> Window(int64_t now) const;
    // The lines of the last whole second before `now` (lines per second "now").
    uint64_t LinesPerSecond(int64_t now) const;
    // The largest line count of one bucket in Window(now), at least 1 (the chart's scale).
    uint64_t Peak(int64_t now) const;

private:
    RateBucket& At(int64_t second);
    const RateBucket* Find(int64_t second) const;

    std::vector<RateBucket> m_ring = std::vector<RateBucket>(kSeconds);
    int64_t m_newest = INT64_MIN;
};

// The buckets of `window` (oldest first, one per second) joined `per_bar` seconds to a bar, for
// a chart too narrow to give each second a few pixels: a bar holds the seconds whose number
// divided by `per_bar` is the same (so a second stays in its bar as time moves on), sums their
// lines, warnings and errors, and keeps its first second and the first line known among them.
// `window` itself for `per_bar` 0 or 1.
std::vector<RateBucket> JoinSeconds(const std::vector<RateBucket>& window, int64_t per_bar);

// Lines counted for the calendar day they arrived on; the count starts again with a new day.
// Days are any number that changes at local midnight (the window hands in yyyymmdd).
class DayCount {
public:
    void Add(int day, uint64_t lines);
    // The lines of `day`; 0 once another day began.
    uint64_t Get(int day) const { return day == m_day ? m_lines : 0; }

private:
    int m_day = -1;
    uint64_t m_lines = 0;
};

// The warnings and errors among `lines` from index `from` on (monitor::FindLevel).
struct LevelCount {
    uint64_t warnings = 0;
    uint64_t errors = 0;
};
LevelCount CountLevels(const std::vector<std::string>& lines, size_t from);

}  // namespace monitor
