#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "storage/log_clock.h"
#include "storage/log_file.h"

// Owns the log file writers of all channels (slot i = channel i) and drives, from the tick of
// the owner's thread, the two slow background jobs: writing pending lines, one channel per
// tick in channel order in passes at least 250 ms apart, and retention, one channel per tick
// in passes at least 24 hours apart (the first pass starts at the first tick). A tick writes
// at most one batch of kTickBatchBytes and kTickBatchLines, so that no tick holds its thread long
// during a flood; a channel that still has lines beyond its batch makes the next pass start at the
// next tick instead of 250 ms later, and a channel with nothing to write takes no tick of its own.
// Not locked: every call comes from one thread; only the files' Pending() buffers are shared with
// producers.
class CFileContainer {
public:
    static constexpr int kMaxFiles = 20;
    static constexpr uint32_t kFlushIntervalMs = 250;
    static constexpr uint32_t kRetentionIntervalMs = 86400000;
    // The most text and lines one tick writes for a channel (at least one line). With a tick
    // about every 10 ms and a flooded channel written on every tick, a channel drains at up to
    // about 100 MB/s, or 800,000 lines of 125 bytes a second.
    static constexpr size_t kTickBatchBytes = LOG_BATCH_BYTES;
    static constexpr size_t kTickBatchLines = 16384;

    // `clock` drives the schedule (Tick) and must outlive the container.
    explicit CFileContainer(const LogClock& clock = LogClock::System());
    // Flushes every channel in order, everything it has pending in as many batches as that
    // takes (trying a failing write up to 3 times, 100 ms apart, as this is the last chance),
    // then deletes the writers.
    virtual ~CFileContainer();
    CFileContainer(const CFileContainer&) = delete;
    CFileContainer& operator=(const CFileContainer&) = delete;

    // Takes `file` into the next free slot and returns it; nullptr (and `file` deleted) when
    // all 20 slots are used.
    CLogFile* Add(std::unique_ptr<CLogFile> file);

    // Number of slots in use, 0..20.
    int GetCount() const { return m_count; }
    // The writer of `channel` (below GetCount()), owned by the container; nullptr otherwise.
    CLogFile* GetFile(int channel) const;

    // One step of the schedule; call it on every tick (about every 10 ms).
    void OnTick();
    // Whether the next OnTick would do anything: lines wait for a channel, a pass runs, a
    // failed or partly written batch waits, or the retention pass is due. Any thread may ask
    // while the owner ticks, so that ticks which would do nothing can be left out; a line that
    // arrives after the answer is seen by the next question. Without ticks the flush schedule
    // only waits longer, so the first line after a quiet spell starts a pass at once.
    bool NeedsTick() const;

    // Forward to the channel's writer; `channel` must be below GetCount() ("" otherwise).
    std::string GetCurrentPath(int channel);
    std::string GetFolder(int channel) const;

    // Flushes every channel now, in order, one attempt each, each writing everything it has
    // pending in as many batches as that takes (for example at shutdown, before the owner
    // reports whether everything was written). Returns how many channels wrote something, so
    // 0 means no progress: nothing was pending, or every write failed. A caller loops while it
    // returns more than 0 and a file HasUnwritten().
    int FlushAll();

private:
    const LogClock& m_clock;
    std::array<std::unique_ptr<CLogFile>, kMaxFiles> m_files;
    int m_count = 0;
    uint32_t m_flush_stamp;
    uint32_t m_retention_stamp;
    int m_flush_cursor = -1;
    bool m_flush_backlog = false;  // a channel of the running or last pass was left a backlog
    int m_retention_cursor = 0;
    // Published by OnTick for NeedsTick: a pass runs or a batch waits outside the buffers
    // (true until the first OnTick, which starts the retention pass), and m_retention_stamp.
    std::atomic<bool> m_busy{true};
    std::atomic<uint32_t> m_retention_from;
};
