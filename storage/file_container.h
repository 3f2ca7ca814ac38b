#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "storage/log_clock.h"
#include "storage/log_file.h"

// Owns the log file writers of all channels (slot i = channel i) and drives, from the tick of
// the owner's thread, the two slow background jobs: writing pending lines, one channel per
// tick in passes at least 250 ms apart, and retention, one channel per tick in passes at
// least 24 hours apart (the first pass starts at the first tick). Not locked: every call
// comes from one thread; only the files' Pending() buffers are shared with producers.
class CFileContainer {
public:
    static constexpr int kMaxFiles = 20;
    static constexpr uint32_t kFlushIntervalMs = 250;
    static constexpr uint32_t kRetentionIntervalMs = 86400000;

    // `clock` drives the schedule (Tick) and must outlive the container.
    explicit CFileContainer(const LogClock& clock = LogClock::System());
    // Flushes every channel in order (trying a failing write up to 3 times, 100 ms apart, as
    // this is the last chance), then deletes the writers.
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

    // Forward to the channel's writer; `channel` must be below GetCount() ("" otherwise).
    std::string GetCurrentPath(int channel);
    std::string GetFolder(int channel) const;

    // Flushes every channel now, in order, one attempt each (for example at shutdown, before
    // the owner reports whether everything was written). Returns how many channels wrote
    // something, so 0 means no progress: nothing was pending, or every write failed. A caller
    // loops while it returns more than 0 and a file HasUnwritten().
    int FlushAll();

private:
    const LogClock& m_clock;
    std::array<std::unique_ptr<CLogFile>, kMaxFiles> m_files;
    int m_count = 0;
    uint32_t m_flush_stamp;
    uint32_t m_retention_stamp;
    int m_flush_cursor = -1;
    int m_retention_cursor = 0;
};
