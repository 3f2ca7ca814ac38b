/*
 * Prepares a search over all log channels and carries its hits to a consumer. MakeHitRow turns a
 * hit into a row that owns its strings, and GrepHitQueue passes rows between threads with a bound:
 * Push waits while the queue is full, Take makes room, and Close releases waiting producers. A
 * closed queue needs Reset before it accepts rows again.
 */
#include "monitor/window_logic/grep_scope.h"

#include <cstdio>

#include "monitor/grep/day_file.h"

namespace monitor {

MergedGrepQuery AllChannelsQuery(const CSetting& settings, std::string_view text, bool whole_word,
                                 bool match_case, int from_day, int to_day, bool zip) {
    MergedGrepQuery query;
    query.what = std::string(text);
    query.options = {false, whole_word, match_case};
    query.from_day = from_day;
    query.to_day = to_day;
    query.zip = zip;
    // Both limits apply, so a larger LogMax cannot lead past the fixed number of channels.
    for (int i = 0; i < settings.LogMax && i < kChannelCount; ++i) {
        const CLogSetting& log = settings.Log[static_cast<size_t>(i)];
        query.channels.push_back({log.Caption, GetChannelFolder(settings, i), log.Prefix});
    }
    return query;
}

std::string FormatHitTime(int64_t time_ms) {
    constexpr int64_t kDayMs = 86'400'000;
    int64_t day = time_ms / kDayMs;
    int64_t ms = time_ms % kDayMs;
    // Division rounds toward zero, so a time before day 0 needs a correction: -1 ms gives day 0
    // and remainder -1, which becomes day -1 at 23:59:59.999.
    if (ms < 0) {
        ms += kDayMs;
        --day;
    }
    char text[32];
    std::snprintf(text, sizeof(text), " %02d:%02d:%02d.%03d", static_cast<int>(ms / 3'600'000),
                  static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return FormatIsoDay(static_cast<int>(day)) + text;
}

bool IsArchiveEntry(std::string_view file) { return file.find(".zip/") != std::string_view::npos; }

GrepHitRow MakeHitRow(const MergedGrepHit& hit, const std::string& caption, LineFinder& finder) {
    GrepHitRow row;
    row.caption = caption;
    row.file = std::string(hit.file);
    row.line = hit.line;
    row.time = FormatHitTime(hit.time_ms);
    row.text = std::string(hit.text);
    // A length of 0 means nothing is marked, whatever mark_begin holds.
    if (!finder.Locate(row.text, row.mark_begin, row.mark_length)) row.mark_length = 0;
    return row;
}

bool GrepHitQueue::Push(GrepHitRow row) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Blocks until a row is taken or the queue is closed, so the taking thread must not wait for
    // the producer without doing either.
    m_room.wait(lock, [this] { return m_closed || m_rows.size() < m_bound; });
    // Checked even when there is room: the row is dropped, and false tells the producer to stop.
    if (m_closed) return false;
    m_rows.push_back(std::move(row));
    return true;
}

std::vector<GrepHitRow> GrepHitQueue::Take(size_t most) {
    std::vector<GrepHitRow> taken;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Never waits: an empty queue gives an empty vector, and rows left after Close can still
        // be taken.
        const size_t count = std::min(most, m_rows.size());
        taken.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            taken.push_back(std::move(m_rows.front()));
            m_rows.pop_front();
        }
    }
    m_room.notify_all();
    return taken;
}

void GrepHitQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
    }
    m_room.notify_all();
}

// Call this once earlier producers have returned from Push; one still waking up after Close would
// find the queue open and add its old row.
void GrepHitQueue::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_rows.clear();
    m_closed = false;
}

}  // namespace monitor
