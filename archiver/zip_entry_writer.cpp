/*
 * Runs the calling thread through the whole archive. For each entry it takes compressed batches
 * from the pipeline, appends a local header whose CRC and compressed size are still 0, then the
 * data, and patches those fields once the last batch has brought their values. Dropped entries
 * leave no bytes behind, and the central directory is built at the end from the entries remembered
 * in `written`. Offsets count from the first byte appended, so `fd` has to be empty and positioned
 * at its start. On an early return the pipeline's destructor aborts and joins the workers.
 */
#include "archiver/zip_entry_writer.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "archiver/zip_pipeline.h"
#include "archiver/zip_records.h"
#include "utility/file_util.h"

namespace zipwriter {

namespace {

constexpr size_t kWriteBuffer = 1024 * 1024;  // archive bytes gathered before a write
constexpr unsigned kMaxThreads = 4;

// The archive being written: appends through a buffer, patches earlier bytes, and remembers
// the first failure.
class ArchiveFile {
public:
    explicit ArchiveFile(int fd) : m_fd(fd) { m_buffer.reserve(kWriteBuffer); }

    // Logical end of the archive, counting buffered bytes that are not in the file yet; record
    // offsets come from here.
    uint64_t Offset() const { return m_flushed + m_buffer.size(); }
    bool Failed() const { return m_failed; }

    void Append(const void* data, size_t size) {
        if (m_failed) return;
        const char* bytes = static_cast<const char*>(data);
        // Flushing first keeps each appended block whole, either in the buffer or in the file, so
        // Patch never meets a header split between the two. It also keeps the order when a large
        // block bypasses the buffer below.
        if (m_buffer.size() + size > kWriteBuffer) Flush();
        if (size >= kWriteBuffer) {
            if (!UtilsLib::WriteAll(m_fd, bytes, size)) m_failed = true;
            m_flushed += size;
            return;
        }
        m_buffer.append(bytes, size);
    }
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }

    // Overwrites bytes at `offset`, which lies before Offset().
    void Patch(uint64_t offset, const std::string& bytes) {
        if (m_failed) return;
        // The bytes are still in memory: with 1000000 bytes flushed, offset 1000014 is index 14 of
        // the buffer.
        if (offset >= m_flushed) {
            m_buffer.replace(offset - m_flushed, bytes.size(), bytes);
        } else if (!UtilsLib::PWriteAll(m_fd, bytes.data(), bytes.size(),
                                        static_cast<off_t>(offset))) {
            m_failed = true;
        }
    }

    void Flush() {
        if (m_failed || m_buffer.empty()) return;
        if (!UtilsLib::WriteAll(m_fd, m_buffer.data(), m_buffer.size())) m_failed = true;
        m_flushed += m_buffer.size();
        m_buffer.clear();
    }

private:
    int m_fd;
    std::string m_buffer;
    uint64_t m_flushed = 0;
    bool m_failed = false;
};

}  // namespace

ZipResult WriteEntries(const ZipEntryList& entries, int fd, CZipProgress* progress,
                       const ZipWriteOptions& options) {
    unsigned threads = options.threads;
    if (threads == 0) {
        // hardware_concurrency() may return 0 when it cannot tell, hence the lower bound of 1. The
        // cap of kMaxThreads applies to this automatic choice only; a count given in the options
        // is kept.
        threads = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
    }
    // More workers than entries would find nothing to do. An empty list gives 0 workers, so Start
    // returns false.
    threads = static_cast<unsigned>(std::min<size_t>(threads, entries.size()));

    ArchiveFile file(fd);
    std::vector<WrittenEntry> written;
    written.reserve(entries.size());
    Pipeline pipeline(entries, options);
    if (!pipeline.Start(threads)) return ZipResult::kWriteFailed;

    int32_t base = 0;  // chunk counts of the entries before the current one
    for (size_t i = 0; i < entries.size(); ++i) {
        if (Cancelled(progress)) return ZipResult::kCancelled;
        const CZipFileInfo& entry = *entries[i];
        pipeline.BeginEntry(i);
        WrittenEntry w{};
        uint64_t data_start = 0;
        bool header_written = false;
        // Progress in chunks over the whole list. The division rounds down, so with two and a half
        // chunks left 2 is subtracted, and with nothing left the result is base + chunk_count.
        auto position_at = [&](uint64_t consumed) {
            uint64_t left = entry.size > consumed ? entry.size - consumed : 0;
            return base + entry.chunk_count - static_cast<int32_t>(left / ZIP_CHUNK_SIZE);
        };
        for (;;) {
            // A cancelled wait returns an empty batch in state kWaiting, so the flag has to be
            // checked again before the batch is looked at.
            Batch batch = pipeline.Take(progress ? &progress->cancel : nullptr);
            if (Cancelled(progress)) return ZipResult::kCancelled;
            if (batch.state == Slot::State::kFailed) return ZipResult::kSourceFailed;
            if (batch.state == Slot::State::kDropped) break;
            // The header waits for the first kOpen batch because only then is it known that the
            // file could be opened; a dropped entry must not leave a header behind.
            if (!header_written && batch.state == Slot::State::kOpen) {
                header_written = true;
                w.entry = &entry;
                w.flags = EntryFlags(entry.name);
                GetDosTimeDate(entry.modified, w.time, w.date);
                uint64_t offset = file.Offset();
                if (offset > kMax32) return ZipResult::kTooLarge;
                w.offset = static_cast<uint32_t>(offset);
                file.Append(LocalHeader(entry, w.flags, w.time, w.date));
                data_start = file.Offset();
                if (progress) {
                    progress->position = position_at(0);
                    progress->status_text = entry.name;
                    Notify(progress->progress);
                }
            }
            for (const Slot::Chunk& chunk : batch.chunks) {
                file.Append(chunk.bytes.data(), chunk.bytes.size());
                // Checked after each chunk so that a full disk ends the run early instead of after
                // the whole entry.
                if (file.Failed()) return ZipResult::kWriteFailed;
                if (progress) {
                    if (Cancelled(progress)) return ZipResult::kCancelled;
                    int32_t position = position_at(chunk.consumed);
                    if (position != progress->position) {
                        progress->position = position;
                        Notify(progress->progress);
                    }
                }
            }
            if (!batch.finished) continue;
            if (!header_written) break;
            uint64_t compressed = file.Offset() - data_start;
            if (file.Offset() > kMax32) return ZipResult::kTooLarge;
            w.crc = batch.crc;
            w.compressed = static_cast<uint32_t>(compressed);
            w.size = static_cast<uint32_t>(batch.size_read);
            std::string patch;
            Put32(patch, w.crc);
            Put32(patch, w.compressed);
            // The header already holds the listed size, so it is rewritten only when the file
            // turned out shorter. For an entry at offset 1000 the CRC goes to 1014, the compressed
            // size to 1018 and this size to 1022.
            if (batch.size_read != entry.size) Put32(patch, w.size);
            file.Patch(w.offset + kLocalCrcOffset, patch);
            written.push_back(w);
            break;
        }
        // Dropped entries count too, so the position still reaches the total of all chunk counts.
        base += entry.chunk_count;
        if (progress) {
            progress->position = base;
            Notify(progress->progress);
        }
        if (file.Failed()) return ZipResult::kWriteFailed;
    }
    pipeline.Stop();

    uint64_t central_offset = file.Offset();
    for (const WrittenEntry& w : written) file.Append(CentralHeader(w));
    uint64_t central_end = file.Offset();
    // Checked before the end record is built, since that record stores the directory's offset and
    // size in 32 bits.
    if (central_end > kMax32) return ZipResult::kTooLarge;
    file.Append(EndRecord(written.size(), central_offset, central_end));
    file.Flush();
    // Success is reported only after fsync, so write errors that the system delayed can still turn
    // into kWriteFailed.
    if (file.Failed() || ::fsync(fd) != 0) return ZipResult::kWriteFailed;
    return ZipResult::kWritten;
}

}  // namespace zipwriter
