#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "storage/log_clock.h"
#include "utility/safety_str_buffer.h"

// A file that has grown past this size is followed by the next split index (when splitting is
// on). The size is looked at before each batch, so a file exceeds it by at most one batch.
inline constexpr uint64_t LOG_SPLIT_SIZE = 10485760;

// The most text (lines with their CR LF) one batch holds, unless its first line alone is
// longer: a batch always holds at least one line. Bounds the time one write takes on the
// owner's thread and the memory a batch needs.
inline constexpr size_t LOG_BATCH_BYTES = size_t{1} << 20;

// The log file writer of one channel. Producers on any thread append finished lines (no line
// end, UTF-8) to Pending(); the owner's thread writes them with Flush(). Files are named
//   AddBackslash(folder) + prefix + "%d%02d%02d" (local date at the time of writing)
//                         [+ "-%03d" split index when split is 1] + ".log"
// and are only ever appended to, each line followed by CR LF, byte for byte as delivered.
//
// Everything except Pending() belongs to one thread (the window thread, or the main thread
// without a window): Flush, GetCurrentPath, DeleteExpired and the hand-off are not locked.
class CLogFile {
public:
    // Called with the path of the file that the channel has just left (new day or next split
    // index). By default nothing is handed off; SetArchiveLeftFiles(true) hands each left file
    // to the archiver.
    using HandOff = std::function<void(const std::string& left_path)>;

    // `folder`: the channel folder (GetChannelFolder); `split`: 1 names files with a split
    // index and applies LOG_SPLIT_SIZE, 0 one file per day; `keep_days`: 0..180, 0 keeps files
    // for ever. Chooses the first path from the .log and .zip files of today already in the
    // folder (the highest index used, or the one after the highest archive, one further when
    // that file is already over the limit). Creates nothing. `clock` must outlive the object.
    CLogFile(std::string folder, std::string prefix, int split, int keep_days,
             const LogClock& clock = LogClock::System());
    virtual ~CLogFile();  // pending lines are not written here (the container flushes first)
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // The lines waiting to be written, oldest first. Producers Add/AddBatch here directly.
    UtilsLib::CSafetyStrBuffer& Pending() { return m_pending; }

    // Writes the pending lines to GetCurrentPath() (creating missing folders) in batches of at
    // most LOG_BATCH_BYTES, each with one open, one write and one close, no waiting. 1 when
    // there were pending lines, else 0 (and nothing else happens: no date check, no hand-off).
    // When the file in use changed, hands the left file off, whether or not the write
    // succeeded. A batch that cannot be written completely is not lost: the lines that did not
    // land go back to the head of Pending() and the rest of a line cut by a short write is
    // kept, so a later Flush writes them in order without writing anything twice; no further
    // batch is tried in this call. Lines appended during a Flush join it up to a bound, so a
    // flood cannot hold the caller's thread for ever.
    int Flush();

    // Writes one batch of at most `max_bytes` of text and `max_lines` lines (at least one line,
    // after the rest of a cut line if there is one) from the head of Pending(), the way Flush()
    // writes each of its batches; the lines beyond it stay at the head of Pending() in order.
    // For a caller that must keep each step short (the tick): the time a batch takes grows
    // with its bytes and, for short lines, with its lines. Returns like Flush().
    int Flush(size_t max_bytes, size_t max_lines);

    // True when the last Flush(max_bytes, max_lines) stopped at its budget with its whole batch
    // written and lines still waiting: the channel has a backlog that a quick next step can
    // write. False after a failed or short write (a later pass retries) and after Flush().
    bool IsBacklogged() const { return m_backlogged; }

    // True while lines (or the rest of a cut line) are waiting to be written.
    bool HasUnwritten() const;

    // Why the last write failed, in the system's words ("No space left on device",
    // "Permission denied", "Not a directory" for a file where a folder should be, "not a
    // regular file" for a link or FIFO at the log path); "" when the last write succeeded.
    std::string GetWriteError() const;

    // Bytes this writer has appended to files since it was made (a caller can tell whether a
    // Flush made progress).
    uint64_t GetBytesWritten() const { return m_bytes_written; }

    // The path the next batch goes to. Starts split index 1 when the local date changed since
    // the last call; when splitting is on and the file at the current index is over
    // LOG_SPLIT_SIZE, moves on to the next index (one step per call). The path may name a file
    // that does not exist yet.
    std::string GetCurrentPath();

    // The channel folder without trailing "/".
    std::string GetFolder() const;

    // Deletes every .log and .zip file directly in the channel folder (whatever its prefix)
    // whose last write is more than keep_days * 86,400 s before now; returns how many it
    // tried to delete. 0 when keep_days is 0. Read-only files are deleted too.
    int DeleteExpired();

    // Whether each file the channel leaves goes to the archiver (StartArchiver, which packs
    // and deletes it): the owner sets it from the AutoZip setting. Replaces any hand-off set.
    void SetArchiveLeftFiles(bool archive);

    // Replaces what happens with a file the channel has left (tests, or a caller that does
    // its own hand-off). An empty callable hands nothing off.
    void SetHandOff(HandOff hand_off) { m_hand_off = std::move(hand_off); }

private:
    std::string BuildPath(const std::string& date, int index, const char* extension) const;
    int HighestIndex(const std::string& date, const char* extension) const;
    bool WriteCarry();
    // One batch of at most `max_bytes` (at least one line) and `max_lines` lines. Returns the
    // number of lines taken; `landed` tells whether all of them were written.
    size_t WriteBatch(size_t max_bytes, size_t max_lines, bool& landed);

    std::string m_folder;
    std::string m_prefix;
    int m_split;
    int m_keep_days;
    UtilsLib::CSafetyStrBuffer m_pending;
    std::string m_current_path;
    int m_split_index = 1;
    std::string m_current_date;
    const LogClock& m_clock;
    HandOff m_hand_off;
    // The rest of a line whose head a short write left in m_carry_path: written there first,
    // before any further line, so that the line is completed in its own file.
    std::string m_carry;
    std::string m_carry_path;
    uint64_t m_bytes_written = 0;
    bool m_backlogged = false;
    int m_write_error = 0;  // errno of the last failed write, kNotRegularFile, or 0
};
