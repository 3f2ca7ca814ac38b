/*
 * Compresses files on several threads while one writer collects the results in list order. Workers
 * draw entry indexes from a shared counter, deflate each file in Compress and hand chunks to that
 * entry's slot through Publish; the writer calls BeginEntry and then Take until the entry is
 * finished. Slots and counters are guarded by one lock, with one condition variable for each
 * direction. Every index drawn has to end in a finished or failed slot unless the run is aborted,
 * or the writer would wait for it forever.
 */
#include "archiver/zip_pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <new>
#include <utility>

#include "utility/thread_start.h"
#include "utility/unique_fd.h"

namespace zipwriter {

namespace {

using UtilsLib::UniqueFd;

constexpr size_t kReadChunk = 256 * 1024;     // bytes read from a source file at once
constexpr size_t kDeflateChunk = 256 * 1024;  // deflate output handed to the writer at once

// Owns one raw deflate stream with the archive's parameters.
class Deflater {
public:
    Deflater() {
        // Negative window bits select raw deflate without the zlib header and checksum, since a
        // ZIP entry carries its CRC-32 in its own records.
        m_ok = deflateInit2(&m_stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (m_ok) deflateEnd(&m_stream);
    }
    // zlib's internal state points back to its z_stream, and a copy would also end the same stream
    // twice.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool Ok() const { return m_ok; }
    z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_ok = false;
};

}  // namespace

// The slots are sized once and never resized, so workers may read m_slots.size() without the lock.
Pipeline::Pipeline(const ZipEntryList& entries, const ZipWriteOptions& options)
    : m_entries(entries), m_slots(entries.size()), m_budget(options.ahead_budget) {}

Pipeline::~Pipeline() { Stop(); }

bool Pipeline::Start(unsigned count) {
    try {
        // Room for every worker first: a running thread must never be lost to a failed append.
        m_workers.reserve(m_workers.size() + count);
    } catch (const std::bad_alloc&) {
        return !m_workers.empty();
    }
    for (unsigned i = 0; i < count; ++i) {
        std::thread worker;
        // Fewer workers than asked for are enough, as each one keeps drawing entries until none
        // are left.
        if (!UtilsLib::StartThread(worker, [this] { WorkerMain(); })) break;
        m_workers.push_back(std::move(worker));
    }
    return !m_workers.empty();
}

void Pipeline::Stop() {
    {
        std::lock_guard lock(m_lock);
        // Set under the lock so that a worker which has just found its wait condition false cannot
        // miss the notification and sleep on, which would block the join below.
        m_abort = true;
    }
    // Reaches workers that are busy reading or deflating and do not look at m_abort until their
    // next Publish.
    m_stopping.store(true);
    m_to_workers.notify_all();
    for (auto& worker : m_workers) worker.join();
    m_workers.clear();
}

// Moving m_current releases a worker that waits with output for this entry, whatever the budget
// says. Without that the writer could wait for an entry whose worker waits for the writer.
void Pipeline::BeginEntry(size_t index) {
    bool wake;
    {
        std::lock_guard lock(m_lock);
        m_current = index;
        m_ahead -= m_slots[index].buffered;
        wake = m_workers_waiting > 0;
    }
    // Waiting workers hold different entries, so waking just one might pick a worker that still
    // may not go.
    if (wake) m_to_workers.notify_all();
}

Batch Pipeline::Take(const std::atomic<int>* cancel) {
    Batch batch;
    bool wake;
    {
        std::unique_lock lock(m_lock);
        Slot& slot = m_slots[m_current];
        // A failure counts as ready at once, even with no chunks, so the writer does not wait for
        // output that will not come.
        auto ready = [&] {
            return !slot.chunks.empty() || slot.finished || slot.state == Slot::State::kFailed;
        };
        if (!ready()) {
            // Set under the lock before waiting, so that Publish knows a notification is needed.
            m_writer_waiting = true;
            if (cancel == nullptr) {
                m_to_writer.wait(lock, ready);
            } else {
                // The observer's cancel flag is not tied to this lock: look at it every
                // few milliseconds while waiting.
                while (!m_to_writer.wait_for(lock, std::chrono::milliseconds(10), ready)) {
                    if (cancel->load() == 1) {
                        m_writer_waiting = false;
                        return batch;
                    }
                }
            }
            m_writer_waiting = false;
        }
        batch.state = slot.state;
        // Swapping moves only pointers while the lock is held; the writer does its file output
        // later without blocking the workers. The end marker is read under the same lock, so a
        // finished batch also holds the last chunks.
        batch.chunks.swap(slot.chunks);
        slot.buffered = 0;
        batch.finished = slot.finished;
        batch.crc = slot.crc;
        batch.size_read = slot.size_read;
        wake = m_workers_waiting > 0;
    }
    if (wake) m_to_workers.notify_all();
    return batch;
}

void Pipeline::WorkerMain() {
    Deflater deflater;
    std::vector<unsigned char> input, output;
    try {
        input.resize(kReadChunk);
        output.resize(kDeflateChunk);
    } catch (...) {
        // Empty input marks a worker without buffers. It still draws entries and reports them as
        // failed, because an exception leaving the thread would end the process.
        input.clear();
    }
    for (;;) {
        if (m_stopping.load()) return;
        // The atomic increment gives each index to exactly one worker; an index past the end means
        // that the list is used up.
        size_t index = m_next.fetch_add(1);
        if (index >= m_slots.size()) return;
        bool ok = false;
        if (deflater.Ok() && !input.empty()) {
            try {
                ok = Compress(index, deflater.Stream(), input, output);
            } catch (...) {
                ok = false;
            }
        }
        // Carries no bytes and so never waits for the budget. During an abort it changes nothing.
        if (!ok) Publish(index, Slot::State::kFailed, {}, true, 0, 0);
    }
}

// Hands over one chunk (or none) and the entry's state. Waits while this entry runs ahead of
// the writer and the budget of waiting output is used up. False when the run is being aborted.
bool Pipeline::Publish(size_t index, Slot::State state, std::vector<unsigned char> bytes,
                       bool finished, uint32_t crc, uint64_t size_read, uint64_t consumed) {
    bool wake;
    {
        std::unique_lock lock(m_lock);
        auto may_go = [&] { return m_abort || index == m_current || m_ahead < m_budget; };
        // The budget is compared before the chunk is added, so one chunk may go past it: at 900
        // KiB of a 1 MiB budget, a 256 KiB chunk is still accepted. Calls without bytes pass at
        // once.
        if (!bytes.empty() && !may_go()) {
            ++m_workers_waiting;
            m_to_workers.wait(lock, may_go);
            --m_workers_waiting;
        }
        if (m_abort) return false;
        Slot& slot = m_slots[index];
        // A failure is final; a later state does not replace it.
        if (slot.state != Slot::State::kFailed) slot.state = state;
        if (!bytes.empty()) {
            slot.buffered += bytes.size();
            if (index != m_current) m_ahead += bytes.size();
            slot.chunks.push_back({std::move(bytes), consumed});
        }
        if (finished) {
            slot.finished = true;
            slot.crc = crc;
            slot.size_read = size_read;
        }
        wake = m_writer_waiting && index == m_current;
    }
    if (wake) m_to_writer.notify_one();
    return true;
}

// Reads and deflates one entry. False on a read or stream error, or an abort.
bool Pipeline::Compress(size_t index, z_stream& stream, std::vector<unsigned char>& input,
                        std::vector<unsigned char>& output) {
    const CZipFileInfo& entry = *m_entries[index];
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer. The type is then
    // checked on the opened descriptor, so it is the file actually read that is tested.
    UniqueFd fd(::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Publish(index, Slot::State::kDropped, {}, true, 0, 0);
    }
    ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // Keeps the allocated memory and parameters but drops the history of the previous entry.
    if (deflateReset(&stream) != Z_OK) return false;
    // At most the listed size is read, so a file that has grown is cut off there and the size in
    // the header still holds.
    uint64_t remaining = entry.size;
    uint64_t read_total = 0;
    uint32_t crc = 0;
    // An empty file skips reading and goes straight to Z_FINISH, which still produces a valid,
    // short deflate stream.
    bool at_end = remaining == 0;
    size_t used = 0;
    // deflateReset leaves this field alone, and an entry that failed midway may have left input
    // behind.
    stream.avail_in = 0;
    for (;;) {
        if (m_stopping.load(std::memory_order_relaxed)) return false;
        // New input is read only after the old is used up, as the read overwrites the buffer that
        // next_in points into.
        if (stream.avail_in == 0 && !at_end) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(kReadChunk, remaining));
            ssize_t n = ::read(fd.Get(), input.data(), want);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return false;
            }
            // A file that became shorter ends where it ends now.
            if (n == 0) {
                at_end = true;
            } else {
                // The CRC covers the uncompressed bytes and is carried from one read to the next.
                crc = ZipCrc32(crc, input.data(), static_cast<size_t>(n));
                remaining -= static_cast<uint64_t>(n);
                read_total += static_cast<uint64_t>(n);
                at_end = remaining == 0;
                stream.next_in = input.data();
                stream.avail_in = static_cast<uInt>(n);
            }
        }
        stream.next_out = output.data() + used;
        stream.avail_out = static_cast<uInt>(kDeflateChunk - used);
        int result = deflate(&stream, at_end ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible and is not fatal, so it does not
        // end the entry.
        if (result == Z_STREAM_ERROR) return false;
        used = kDeflateChunk - stream.avail_out;
        bool done = result == Z_STREAM_END;
        // Output is collected over several calls until the buffer is full or the stream ends, so a
        // small file is handed over as one chunk. The bytes are copied out because the worker
        // reuses `output`.
        if (used == kDeflateChunk || done) {
            std::vector<unsigned char> bytes(output.begin(),
                                             output.begin() + static_cast<ptrdiff_t>(used));
            // Input still waiting in the stream is not counted as consumed: with 524288 bytes read
            // and 100000 left in avail_in, the chunk reports 424288.
            if (!Publish(index, Slot::State::kOpen, std::move(bytes), done, crc, read_total,
                         read_total - stream.avail_in)) {
                return false;
            }
            used = 0;
        }
        if (done) return true;
    }
}

}  // namespace zipwriter
