#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/grep/merged_grep.h"
#include "settings/setting.h"

// The Grep dialog's search over every channel and a range of days: the query it runs, the rows
// its result list shows, and the queue that carries the rows from the searching thread to the
// window thread in batches.
namespace monitor {

// The search of every channel in use of `settings` for `text` over the days [from_day,
// to_day] (see day_file.h), with the dialog's two options; `zip` adds the days' archives.
MergedGrepQuery AllChannelsQuery(const CSetting& settings, std::string_view text, bool whole_word,
                                 bool match_case, int from_day, int to_day, bool zip);

// One row of the result list.
struct GrepHitRow {
    std::string caption;     // the channel's caption
    std::string file;        // the log file, or "ARCHIVE.zip/ENTRY"
    uint64_t line = 0;       // from 1
    std::string time;        // "YYYY-MM-DD HH:MM:SS.mmm"
    std::string text;        // the line, without its line end
    size_t mark_begin = 0;   // the part that matched, in bytes of `text`
    size_t mark_length = 0;  // 0 when nothing is marked
};

// The row of `hit`, its match located by `finder` (the search's own finder settings).
GrepHitRow MakeHitRow(const MergedGrepHit& hit, const std::string& caption, LineFinder& finder);

// "YYYY-MM-DD HH:MM:SS.mmm" of a hit's time.
std::string FormatHitTime(int64_t time_ms);

// True when `file` names an entry inside a .zip archive, which no editor opens at a line.
bool IsArchiveEntry(std::string_view file);

// Carries rows from one searching thread to the window thread. The searching thread waits in
// Push while `bound` rows wait, so memory stays bounded however many hits a search finds and
// however slowly the window takes them; Close() ends any wait (a cancelled search).
class GrepHitQueue {
public:
    explicit GrepHitQueue(size_t bound = 20'000) : m_bound(bound) {}

    // Searching thread: adds a row, waiting while the queue is full; false once closed.
    bool Push(GrepHitRow row);
    // Window thread: takes at most `most` waiting rows, oldest first, never waiting.
    std::vector<GrepHitRow> Take(size_t most);
    // Either thread: no more rows are taken in; a waiting Push returns false.
    void Close();
    // Opens the queue again, empty, for the next search.
    void Reset();

private:
    size_t m_bound;
    std::mutex m_lock;
    std::condition_variable m_room;
    std::deque<GrepHitRow> m_rows;
    bool m_closed = false;
};

}  // namespace monitor
