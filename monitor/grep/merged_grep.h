#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/grep/line_finder.h"

// Searches the daily log files of several channels over a range of days and hands the hit
// lines over merged in time order, as they are found.
//
// Each channel is one stream: its files (and, when asked, the entries of its .zip archives) in
// the order of their day and split index. A line's time is the day of its file plus the stamp
// "[HH:MM:SS.mmm]:" it starts with; a line without a stamp takes the time of the last stamped
// line before it in the stream (the start of its file's day when there is none). A stream's
// times never go back: a stamp earlier than the one before it (a clock set back) keeps the
// time reached, so each stream keeps its file order. Lines written just before midnight can
// land in the next day's file; a file whose first stamps are late in the day and fall back by
// more than twelve hours within its first piece gives those first stamps the previous day.
//
// The merge keeps, per stream, the hits of the piece read last and the time the stream has
// reached; it hands over the earliest pending hit as soon as no stream can still deliver an
// earlier one (equal times: the channel listed first, then file order), else reads the next
// piece of the stream that lags furthest behind. So hits come out as soon as the order allows,
// and memory is one read buffer per stream (128 KiB, more only for a longer line) and the
// offsets of its hits, whatever the number of hits.

// One channel to search.
struct GrepChannel {
    std::string caption;
    std::string folder;  // without trailing "/"
    std::string prefix;  // the file name prefix
};

struct MergedGrepQuery {
    std::string what;
    LineFinder::Options options;
    int from_day = 0;  // first and last day searched, days since 1970-01-01 (see day_file.h)
    int to_day = 0;
    bool zip = false;  // also the .zip archives of those days
    std::vector<GrepChannel> channels;
};

// One hit. The views are valid during the call that receives it.
struct MergedGrepHit {
    size_t channel = 0;     // index into the query's channels
    std::string_view file;  // the log file's path, or "ARCHIVE.zip/ENTRY" for an archived one
    uint64_t line = 0;      // line number in that file, from 1
    std::string_view text;  // the line without its line end
    int64_t time_ms = 0;    // its time: milliseconds since 1970-01-01 00:00 of the local calendar
};

struct MergedGrepSummary {
    uint64_t hits = 0;
    uint64_t bytes = 0;  // log text read (inflated bytes for archive entries)
    size_t errors = 0;   // files, folders or archives that could not be read whole
    bool cancelled = false;
    bool stopped = false;  // the hit callback asked to stop
};

class MergedGrep {
public:
    using HitSink = std::function<bool(const MergedGrepHit&)>;  // false stops the search
    // Told, in words that name the object and the cause, of each file that could not be read.
    using ErrorSink = std::function<void(const std::string&)>;

    explicit MergedGrep(MergedGrepQuery query);
    ~MergedGrep();
    MergedGrep(const MergedGrep&) = delete;
    MergedGrep& operator=(const MergedGrep&) = delete;

    // "" when the query can run, else why not (an empty text, a bad regular expression).
    const std::string& Error() const { return m_finder.Error(); }

    // Optional: read between pieces; once set, Run returns with `cancelled`.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    // Optional: called before each piece is read, so that a caller who holds hits back (a
    // buffered output) can pass them on before the search may take longer.
    void SetBeforeRead(std::function<void()> before_read) {
        m_before_read = std::move(before_read);
    }

    // Runs the whole search on the calling thread.
    MergedGrepSummary Run(const HitSink& hit, const ErrorSink& error);

private:
    class Stream;

    MergedGrepQuery m_query;
    LineFinder m_finder;
    const std::atomic<bool>* m_cancel = nullptr;
    std::function<void()> m_before_read;
};

// The stamp "[HH:MM:SS.mmm]:" at the start of `line` as milliseconds since midnight; -1 when the
// line does not start with a valid one.
int ParseLineStamp(std::string_view line);
