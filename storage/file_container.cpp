#include "storage/file_container.h"

#include <chrono>
#include <thread>
#include <utility>

CFileContainer::CFileContainer(const LogClock& clock)
    : m_clock(clock),
      m_flush_stamp(clock.Tick()),
      m_retention_stamp(m_flush_stamp),
      m_retention_from(m_retention_stamp) {}

CFileContainer::~CFileContainer() {
    for (int i = 0; i < m_count; ++i) {
        CLogFile& file = *m_files[i];
        file.Flush();
        // The last chance for these lines: a failing write is tried twice more.
        for (int attempt = 1; attempt < 3 && file.HasUnwritten(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            file.Flush();
        }
        m_files[i].reset();
    }
    m_count = 0;
}

CLogFile* CFileContainer::Add(std::unique_ptr<CLogFile> file) {
    if (!file || m_count >= kMaxFiles) return nullptr;
    m_files[m_count] = std::move(file);
    return m_files[m_count++].get();
}

CLogFile* CFileContainer::GetFile(int channel) const {
    return channel >= 0 && channel < m_count ? m_files[channel].get() : nullptr;
}

// Each job keeps a cursor (-1 when idle) and a stamp. While a pass runs its stamp follows the
// tick, so an idle job's stamp is the tick that ended its last pass; a new pass starts when
// the interval has passed since then. Differences are unsigned, so the tick may wrap.
//
// A flush pass writes one batch of at most kTickBatchBytes and kTickBatchLines per tick. When a
// channel of the pass was left lines beyond its batch (and the batch itself was written; a failing
// folder waits for the interval as before), the next pass starts as soon as this one ends, in
// the same tick: a flooded channel alone is written on every tick, and every other channel with
// lines still gets its turn in each pass, in channel order. Channels with nothing to write are
// passed over in the same tick, so that one flooded channel among many is not held back by idle
// ones.
void CFileContainer::OnTick() {
    if (m_flush_cursor != -1) m_flush_stamp = m_clock.Tick();
    if (m_retention_cursor != -1) m_retention_stamp = m_clock.Tick();
    if (m_flush_cursor == -1 &&
        (m_flush_backlog ||
         static_cast<uint32_t>(m_clock.Tick() - m_flush_stamp) >= kFlushIntervalMs)) {
        m_flush_cursor = 0;
        m_flush_backlog = false;
    }
    if (static_cast<uint32_t>(m_clock.Tick() - m_retention_stamp) >= kRetentionIntervalMs) {
        m_retention_cursor = 0;
    }
    if (m_flush_cursor >= 0) {
        // At most two passes meet in one tick: the end of one and, after a backlog, the next.
        for (int turn = 0; turn < 2; ++turn) {
            while (m_flush_cursor < m_count && !m_files[m_flush_cursor]->HasUnwritten()) {
                ++m_flush_cursor;
            }
            if (m_flush_cursor < m_count) {
                CLogFile& file = *m_files[m_flush_cursor++];
                file.Flush(kTickBatchBytes, kTickBatchLines);
                if (file.IsBacklogged()) m_flush_backlog = true;
                break;
            }
            m_flush_stamp = m_clock.Tick();  // the pass may have started in this tick
            if (!m_flush_backlog) {
                m_flush_cursor = -1;
                break;
            }
            // A channel was left a backlog: the next pass starts in this very tick, so that a
            // flooded channel is written on every tick that no other channel needs.
            m_flush_cursor = 0;
            m_flush_backlog = false;
        }
    }
    if (m_retention_cursor >= 0) {
        if (m_retention_cursor < m_count) {
            m_files[m_retention_cursor++]->DeleteExpired();
        } else {
            m_retention_cursor = -1;
        }
    }
    bool busy = m_flush_cursor != -1 || m_retention_cursor != -1 || m_flush_backlog;
    for (int i = 0; i < m_count && !busy; ++i) busy = m_files[i]->HasUnwritten();
    m_retention_from.store(m_retention_stamp, std::memory_order_relaxed);
    m_busy.store(busy, std::memory_order_release);
}

bool CFileContainer::NeedsTick() const {
    if (m_busy.load(std::memory_order_acquire)) return true;
    const uint32_t since = m_clock.Tick() - m_retention_from.load(std::memory_order_relaxed);
    if (since >= kRetentionIntervalMs) return true;
    for (int i = 0; i < m_count; ++i) {
        if (m_files[i]->Pending().GetCount() > 0) return true;
    }
    return false;
}

std::string CFileContainer::GetCurrentPath(int channel) {
    CLogFile* file = GetFile(channel);
    return file ? file->GetCurrentPath() : std::string();
}

std::string CFileContainer::GetFolder(int channel) const {
    const CLogFile* file = GetFile(channel);
    return file ? file->GetFolder() : std::string();
}

int CFileContainer::FlushAll() {
    int progressed = 0;
    for (int i = 0; i < m_count; ++i) {
        const uint64_t before = m_files[i]->GetBytesWritten();
        m_files[i]->Flush();
        if (m_files[i]->GetBytesWritten() != before) ++progressed;
    }
    return progressed;
}
