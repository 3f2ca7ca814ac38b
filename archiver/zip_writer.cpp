#include "archiver/zip_writer.h"

// How an archive is written.
//
// The archive is plain ZIP: for each entry a local header followed by its raw deflate data,
// then one central directory header per entry and the end record. The CRC and the compressed
// size of an entry are known only after its data, so they are patched into the local header
// afterwards.
//
// Entries are compressed by a few worker threads at once, each with its own deflate stream
// that is reset between entries. Every entry is one independent stream, so its bytes do not
// depend on which worker made them or on how the input was cut into reads; the archive is
// byte for byte what a single stream would write. The calling thread is the only one that
// touches the archive file: it takes the entries strictly in list order and appends each
// entry's compressed chunks as they arrive. Workers that run ahead of it keep their output in
// memory up to a budget and then wait, so memory stays bounded whatever the selection holds.
//
// The archive is first written to a temporary file in the profile folder with a name unique
// to the run, checked at every write, flushed to disk and only then renamed into place, so it
// appears at its path complete or not at all. Each run holds an flock on its temporary file;
// a later run removes the temporary files whose lock is free (their run has died).

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "utility/file_util.h"
#include "utility/string_util.h"
#include "utility/unique_fd.h"

namespace {

using UtilsLib::UniqueFd;

constexpr size_t kReadChunk = 256 * 1024;     // bytes read from a source file at once
constexpr size_t kDeflateChunk = 256 * 1024;  // deflate output handed to the writer at once
constexpr size_t kWriteBuffer = 1024 * 1024;  // archive bytes gathered before a write
constexpr unsigned kMaxThreads = 4;
// 0xFFFFFFFF itself marks a ZIP64 field, so plain offsets and sizes stay below it.
constexpr uint64_t kMax32 = 0xFFFFFFFEu;
constexpr char kTempName[] = "Logbale.temp.$$$";

// Owns one raw deflate stream with the archive's parameters.
class Deflater {
public:
    Deflater() {
        m_ok = deflateInit2(&m_stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (m_ok) deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool Ok() const { return m_ok; }
    z_stream& Stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_ok = false;
};

void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

bool IsAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Writes all of `size` bytes; false on any error.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PWriteAll(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Flushes the folder that holds `path`, so that a rename into it survives a crash.
bool SyncFolderOf(const std::string& path) {
    std::string folder = UtilsLib::GetPathFolder(path);
    if (folder.empty()) folder = "/";
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) return false;
    // Some file systems cannot flush a folder; the data itself was flushed already.
    return ::fsync(dir.Get()) == 0 || errno == EINVAL;
}

// The archive being written: appends through a buffer, patches earlier bytes, and remembers
// the first failure.
class ArchiveFile {
public:
    explicit ArchiveFile(int fd) : m_fd(fd) { m_buffer.reserve(kWriteBuffer); }

    uint64_t Offset() const { return m_flushed + m_buffer.size(); }
    bool Failed() const { return m_failed; }

    void Append(const void* data, size_t size) {
        if (m_failed) return;
        const char* bytes = static_cast<const char*>(data);
        if (m_buffer.size() + size > kWriteBuffer) Flush();
        if (size >= kWriteBuffer) {
            if (!WriteAll(m_fd, bytes, size)) m_failed = true;
            m_flushed += size;
            return;
        }
        m_buffer.append(bytes, size);
    }
    void Append(const std::string& bytes) { Append(bytes.data(), bytes.size()); }

    // Overwrites bytes at `offset`, which lies before Offset().
    void Patch(uint64_t offset, const std::string& bytes) {
        if (m_failed) return;
        if (offset >= m_flushed) {
            m_buffer.replace(offset - m_flushed, bytes.size(), bytes);
        } else if (!PWriteAll(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(offset))) {
            m_failed = true;
        }
    }

    void Flush() {
        if (m_failed || m_buffer.empty()) return;
        if (!WriteAll(m_fd, m_buffer.data(), m_buffer.size())) m_failed = true;
        m_flushed += m_buffer.size();
        m_buffer.clear();
    }

private:
    int m_fd;
    std::string m_buffer;
    uint64_t m_flushed = 0;
    bool m_failed = false;
};

// A temporary file of this run, locked while it exists.
struct TempFile {
    std::string path;
    UniqueFd fd;
};

// Creates a new temporary file "<stem>.<pid>.<random>" with the usual permissions of a new
// file, and locks it. False when no file could be made.
bool CreateTempFile(const std::string& stem, TempFile& temp) {
    // Names only need to differ; O_EXCL settles any collision.
    static std::atomic<uint64_t> counter{0};
    uint64_t state =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) << 48);
    auto next_random = [&state] {
        // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = UtilsLib::CStringUtil::Format(
            "%s.%ld.%08llx", stem.c_str(), static_cast<long>(::getpid()),
            static_cast<unsigned long long>(next_random() & 0xFFFFFFFFu));
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.Valid()) {
            if (errno == EEXIST || errno == EINTR) continue;
            return false;
        }
        // A cleaner of another run may have taken the new file for a dead one before it was
        // locked; then it is gone from its path and another name is tried.
        struct stat by_fd {
        }, by_path{};
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.Get(), &by_fd) != 0 ||
            ::lstat(path.c_str(), &by_path) != 0 || by_fd.st_ino != by_path.st_ino ||
            by_fd.st_dev != by_path.st_dev) {
            continue;
        }
        temp.path = std::move(path);
        temp.fd.Reset(fd.Release());
        return true;
    }
    return false;
}

// Copies the file `from` to a new file in the folder of `to` and renames it over `to`:
// the move across file systems. 0 or -9.
int CopyIntoPlace(const std::string& from, const std::string& to) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) return -9;
    TempFile copy;
    if (!CreateTempFile(UtilsLib::GetPathFolderWithSlash(to) + kTempName, copy)) return -9;
    bool ok = true;
    std::vector<char> buffer(kWriteBuffer);
    for (;;) {
        ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n > 0 && !WriteAll(copy.fd.Get(), buffer.data(), static_cast<size_t>(n)))) {
            ok = false;
        }
        if (n <= 0) break;
    }
    ok = ok && ::fsync(copy.fd.Get()) == 0;
    ok = copy.fd.Close() && ok;
    ok = ok && ::rename(copy.path.c_str(), to.c_str()) == 0;
    if (!ok) {
        ::unlink(copy.path.c_str());
        return -9;
    }
    ::unlink(from.c_str());
    return 0;
}

// Moves the finished temporary file to the archive path: 0, -1 when there is no temporary
// file, -9 when the move failed. The archive path is replaced in one step, so it holds either
// its earlier content or the whole new archive.
int MoveToArchive(const std::string& temp_path, const std::string& archive_path) {
    struct stat st {};
    if (::lstat(temp_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    std::string folder = UtilsLib::GetPathFolder(archive_path);
    if (!folder.empty()) UtilsLib::CreateFolderTree(folder);
    if (::rename(temp_path.c_str(), archive_path.c_str()) != 0) {
        if (errno != EXDEV || CopyIntoPlace(temp_path, archive_path) != 0) return -9;
    }
    return SyncFolderOf(archive_path) ? 0 : -9;
}

// One entry's place in the pipeline between its worker and the writer.
struct Slot {
    enum class State { kWaiting, kOpen, kDropped, kFailed };
    struct Chunk {
        std::vector<unsigned char> bytes;
        uint64_t consumed = 0;  // input bytes the stream had taken when this chunk was made
    };
    State state = State::kWaiting;
    bool finished = false;      // every chunk has been handed over (or the file was dropped)
    std::vector<Chunk> chunks;  // few: output waits only up to the budget
    size_t buffered = 0;
    uint32_t crc = 0;
    uint64_t size_read = 0;
};

// What the writer takes of the current entry at once.
struct Batch {
    Slot::State state = Slot::State::kWaiting;
    std::vector<Slot::Chunk> chunks;
    bool finished = false;
    uint32_t crc = 0;
    uint64_t size_read = 0;
};

// Compresses the entries on worker threads and hands their output to the writer in order.
// Every exchange takes the one lock briefly; a side is woken only when it waits, so that
// small entries cost few switches between threads.
class Pipeline {
public:
    Pipeline(const ZipEntryList& entries, const ZipWriteOptions& options)
        : m_entries(entries), m_slots(entries.size()), m_budget(options.ahead_budget) {}
    ~Pipeline() { Stop(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Starts up to `count` workers; false when none could be started.
    bool Start(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            try {
                m_workers.emplace_back([this] { WorkerMain(); });
            } catch (...) {
                break;
            }
        }
        return !m_workers.empty();
    }

    void Stop() {
        {
            std::lock_guard lock(m_lock);
            m_abort = true;
        }
        m_stopping.store(true);
        m_to_workers.notify_all();
        for (auto& worker : m_workers) worker.join();
        m_workers.clear();
    }

    // Makes entry `index` the one being written. Entries are begun in list order.
    void BeginEntry(size_t index) {
        bool wake;
        {
            std::lock_guard lock(m_lock);
            m_current = index;
            m_ahead -= m_slots[index].buffered;
            wake = m_workers_waiting > 0;
        }
        if (wake) m_to_workers.notify_all();
    }

    // Waits until the current entry has new chunks, is finished or failed, and takes what
    // it has.
    Batch Take() {
        Batch batch;
        bool wake;
        {
            std::unique_lock lock(m_lock);
            Slot& slot = m_slots[m_current];
            auto ready = [&] {
                return !slot.chunks.empty() || slot.finished || slot.state == Slot::State::kFailed;
            };
            if (!ready()) {
                m_writer_waiting = true;
                m_to_writer.wait(lock, ready);
                m_writer_waiting = false;
            }
            batch.state = slot.state;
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

private:
    void WorkerMain() {
        Deflater deflater;
        std::vector<unsigned char> input, output;
        try {
            input.resize(kReadChunk);
            output.resize(kDeflateChunk);
        } catch (...) {
            input.clear();
        }
        for (;;) {
            if (m_stopping.load()) return;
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
            if (!ok) Publish(index, Slot::State::kFailed, {}, true, 0, 0);
        }
    }

    // Hands over one chunk (or none) and the entry's state. Waits while this entry runs ahead
    // of the writer and the budget of waiting output is used up. False when the run is being
    // aborted.
    bool Publish(size_t index, Slot::State state, std::vector<unsigned char> bytes, bool finished,
                 uint32_t crc, uint64_t size_read, uint64_t consumed = 0) {
        bool wake;
        {
            std::unique_lock lock(m_lock);
            auto may_go = [&] { return m_abort || index == m_current || m_ahead < m_budget; };
            if (!bytes.empty() && !may_go()) {
                ++m_workers_waiting;
                m_to_workers.wait(lock, may_go);
                --m_workers_waiting;
            }
            if (m_abort) return false;
            Slot& slot = m_slots[index];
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
    bool Compress(size_t index, z_stream& stream, std::vector<unsigned char>& input,
                  std::vector<unsigned char>& output) {
        const CZipFileInfo& entry = *m_entries[index];
        UniqueFd fd(::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat st {};
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return Publish(index, Slot::State::kDropped, {}, true, 0, 0);
        }
        ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

        if (deflateReset(&stream) != Z_OK) return false;
        uint64_t remaining = entry.size;
        uint64_t read_total = 0;
        uint32_t crc = 0;
        bool at_end = remaining == 0;
        size_t used = 0;
        stream.avail_in = 0;
        for (;;) {
            if (m_stopping.load(std::memory_order_relaxed)) return false;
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
            if (result == Z_STREAM_ERROR) return false;
            used = kDeflateChunk - stream.avail_out;
            bool done = result == Z_STREAM_END;
            if (used == kDeflateChunk || done) {
                std::vector<unsigned char> bytes(output.begin(),
                                                 output.begin() + static_cast<ptrdiff_t>(used));
                if (!Publish(index, Slot::State::kOpen, std::move(bytes), done, crc, read_total,
                             read_total - stream.avail_in)) {
                    return false;
                }
                used = 0;
            }
            if (done) return true;
        }
    }

    const ZipEntryList& m_entries;
    std::vector<Slot> m_slots;
    const size_t m_budget;
    std::mutex m_lock;
    std::condition_variable m_to_writer;   // the current entry got output, finished or failed
    std::condition_variable m_to_workers;  // the writer moved on or took output, or abort
    std::atomic<size_t> m_next{0};         // next entry a worker takes
    size_t m_current = 0;                  // entry being written
    size_t m_ahead = 0;                    // output waiting in entries after m_current
    bool m_writer_waiting = false;
    int m_workers_waiting = 0;
    bool m_abort = false;
    std::atomic<bool> m_stopping{false};  // m_abort, readable without the lock
    std::vector<std::thread> m_workers;
};

// What the central directory needs of one written entry.
struct WrittenEntry {
    const CZipFileInfo* entry;
    uint16_t flags, time, date;
    uint32_t crc, compressed, size, offset;
};

std::string LocalHeader(const CZipFileInfo& entry, uint16_t flags, uint16_t time, uint16_t date) {
    std::string h;
    Put32(h, 0x04034B50);
    Put16(h, 20);
    Put16(h, flags);
    Put16(h, 8);
    Put16(h, time);
    Put16(h, date);
    Put32(h, 0);  // CRC-32, patched after the data
    Put32(h, 0);  // compressed size, patched after the data
    Put32(h, static_cast<uint32_t>(entry.size));
    Put16(h, static_cast<uint32_t>(entry.name.size()));
    Put16(h, 0);
    h += entry.name;
    return h;
}

std::string CentralHeader(const WrittenEntry& w) {
    std::string h;
    Put32(h, 0x02014B50);
    Put16(h, 20);  // made by: MS-DOS attribute compatibility, version 2.0
    Put16(h, 20);
    Put16(h, w.flags);
    Put16(h, 8);
    Put16(h, w.time);
    Put16(h, w.date);
    Put32(h, w.crc);
    Put32(h, w.compressed);
    Put32(h, w.size);
    Put16(h, static_cast<uint32_t>(w.entry->name.size()));
    Put16(h, 0);  // extra field length
    Put16(h, 0);  // comment length
    Put16(h, 0);  // disk number start
    Put16(h, 0);  // internal attributes
    Put32(h, 0);  // external attributes
    Put32(h, w.offset);
    h += w.entry->name;
    return h;
}

void Notify(const std::function<void()>& call) {
    if (call) call();
}

bool Cancelled(const CZipProgress* progress) { return progress && progress->cancel.load() == 1; }

// Writes the entries into the open temporary file. kWritten when the file is complete and
// flushed to disk (still under its temporary name).
ZipResult WriteEntries(const ZipEntryList& entries, int fd, CZipProgress* progress,
                       const ZipWriteOptions& options) {
    unsigned threads = options.threads;
    if (threads == 0) {
        threads = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
    }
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
        auto position_at = [&](uint64_t consumed) {
            uint64_t left = entry.size > consumed ? entry.size - consumed : 0;
            return base + entry.chunk_count - static_cast<int32_t>(left / ZIP_CHUNK_SIZE);
        };
        for (;;) {
            Batch batch = pipeline.Take();
            if (batch.state == Slot::State::kFailed) return ZipResult::kSourceFailed;
            if (batch.state == Slot::State::kDropped) break;
            if (!header_written && batch.state == Slot::State::kOpen) {
                header_written = true;
                w.entry = &entry;
                w.flags = IsAscii(entry.name) ? 0 : 0x0800;  // bit 11: the name is UTF-8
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
            if (batch.size_read != entry.size) Put32(patch, w.size);
            file.Patch(w.offset + 14, patch);
            written.push_back(w);
            break;
        }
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
    if (central_end > kMax32) return ZipResult::kTooLarge;
    std::string end;
    Put32(end, 0x06054B50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<uint32_t>(written.size()));
    Put16(end, static_cast<uint32_t>(written.size()));
    Put32(end, static_cast<uint32_t>(central_end - central_offset));
    Put32(end, static_cast<uint32_t>(central_offset));
    Put16(end, 0);
    file.Append(end);
    file.Flush();
    if (file.Failed() || ::fsync(fd) != 0) return ZipResult::kWriteFailed;
    return ZipResult::kWritten;
}

}  // namespace

CZipFileInfo::CZipFileInfo(std::string name, std::string path, uint64_t size, int64_t modified)
    : name(std::move(name)),
      path(std::move(path)),
      size(size),
      modified(modified),
      chunk_count(static_cast<int32_t>(size / ZIP_CHUNK_SIZE + 1)) {}

std::unique_ptr<CZipFileInfo> LoadZipEntry(const std::string& path, std::string_view entry_name) {
    // O_NONBLOCK: opening a pipe that carries a log file's name must not hang the archiver.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    try {
        return std::make_unique<CZipFileInfo>(UtilsLib::CStringUtil::ToValidUtf8(entry_name), path,
                                              static_cast<uint64_t>(st.st_size),
                                              static_cast<int64_t>(st.st_mtime));
    } catch (...) {
        return nullptr;
    }
}

uint32_t ZipCrc32(uint32_t crc, const void* data, size_t size) {
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

void GetDosTimeDate(int64_t modified, uint16_t& dos_time, uint16_t& dos_date) {
    std::time_t t = static_cast<std::time_t>(modified);
    std::tm tm{};
    if (!::localtime_r(&t, &tm) || tm.tm_year < 80) {
        dos_time = 0;
        dos_date = (1 << 5) | 1;
        return;
    }
    dos_time = static_cast<uint16_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec / 2);
    dos_date =
        static_cast<uint16_t>(((tm.tm_year - 80) % 128) * 512 + (tm.tm_mon + 1) * 32 + tm.tm_mday);
}

std::string GetZipTempStem() {
    return UtilsLib::AddBackslash(UtilsLib::GetProfileFolder()) + kTempName;
}

void RemoveStaleZipTempFiles() {
    std::string folder = UtilsLib::AddBackslash(UtilsLib::GetProfileFolder());
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* item = ::readdir(dir)) {
        if (std::strncmp(item->d_name, kTempName, sizeof(kTempName) - 1) == 0) {
            names.emplace_back(item->d_name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        std::string path = folder + name;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        struct stat by_fd {
        }, by_path{};
        if (!fd.Valid() || ::fstat(fd.Get(), &by_fd) != 0 || !S_ISREG(by_fd.st_mode)) continue;
        // A free lock means that the run which made the file has ended.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::lstat(path.c_str(), &by_path) == 0 && by_path.st_ino == by_fd.st_ino &&
            by_path.st_dev == by_fd.st_dev) {
            ::unlink(path.c_str());
        }
    }
}

namespace {

ZipResult WriteZipArchiveOrThrow(const ZipEntryList& entries, const std::string& archive_path,
                                 CZipProgress* progress, const ZipWriteOptions& options) {
    if (entries.empty()) return ZipResult::kEmptyList;
    if (entries.size() > kZipMaxEntries) return ZipResult::kTooLarge;
    for (const auto& entry : entries) {
        if (!entry || entry->size > kZipMaxEntrySize || entry->name.size() > 0xFFFF) {
            return ZipResult::kTooLarge;
        }
    }

    RemoveStaleZipTempFiles();
    TempFile temp;
    if (!CreateTempFile(GetZipTempStem(), temp)) return ZipResult::kTempFileFailed;
    if (progress) {
        int64_t range = 0;
        for (const auto& entry : entries) range += entry->chunk_count;
        progress->range = static_cast<int32_t>(std::min<int64_t>(range, INT32_MAX));
        Notify(progress->begin);
    }

    ZipResult result;
    try {
        result = WriteEntries(entries, temp.fd.Get(), progress, options);
    } catch (...) {
        result = ZipResult::kWriteFailed;
    }
    if (!temp.fd.Close() && result == ZipResult::kWritten) result = ZipResult::kWriteFailed;
    // A cancel that came while the file was being finished still discards it.
    if (result == ZipResult::kWritten && Cancelled(progress)) result = ZipResult::kCancelled;
    if (result != ZipResult::kWritten) {
        ::unlink(temp.path.c_str());
        return result;
    }

    if (progress) {
        Notify(progress->saving);
        progress->status_text = "Saving " + archive_path;
        Notify(progress->progress);
    }
    if (MoveToArchive(temp.path, archive_path) != 0) {
        ::unlink(temp.path.c_str());
        return ZipResult::kMoveFailed;
    }
    return ZipResult::kWritten;
}

}  // namespace

ZipResult WriteZipArchive(const ZipEntryList& entries, const std::string& archive_path,
                          CZipProgress* progress, const ZipWriteOptions& options) {
    // Only running out of memory can throw here. A temporary file it leaves behind is no
    // longer locked, so the next run removes it.
    ZipResult result;
    try {
        result = WriteZipArchiveOrThrow(entries, archive_path, progress, options);
    } catch (...) {
        result = ZipResult::kWriteFailed;
    }
    // Whoever watches is told of every failure that leaves no archive; a cancel needs no word.
    if (progress && progress->message) {
        switch (result) {
            case ZipResult::kTempFileFailed:
                progress->message("Cannot open temp file!");
                break;
            case ZipResult::kTooLarge:
            case ZipResult::kSourceFailed:
            case ZipResult::kWriteFailed:
            case ZipResult::kMoveFailed:
                progress->message("Cannot save zip file!");
                break;
            case ZipResult::kWritten:
            case ZipResult::kEmptyList:
            case ZipResult::kCancelled:
                break;
        }
    }
    return result;
}
