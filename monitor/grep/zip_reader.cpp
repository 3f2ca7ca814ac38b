/*
 * Turns a ZIP file into a list of entries and then streams one entry at a time through a caller's
 * buffer. Open finds the end record, follows it to the central directory and fills the list;
 * OpenEntry checks an entry's local header and sets up the position, counters and inflate state;
 * Read advances them until it returns 0. These calls must come in that order, and opening another
 * entry or archive drops the state of the previous one. Each access to the file goes through
 * ReadAt, which checks the range against the size taken in Open.
 */
#include "monitor/grep/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kInSize = 64 * 1024;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// The sizes of the fixed parts of the three records; the names, extra fields and comments of
// variable length follow them.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

// Assembling the number byte by byte works at unaligned addresses and whatever the byte order of
// the processor.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

ZipReader::ZipReader() : m_in(new unsigned char[kInSize]) {}

ZipReader::~ZipReader() { EndInflate(); }

// May be called at any time and repeatedly: the flag makes sure that inflateEnd runs once for each
// successful inflateInit2.
void ZipReader::EndInflate() {
    if (m_inflating) inflateEnd(&m_zs);
    m_inflating = false;
}

bool ZipReader::ReadAt(uint64_t offset, void* out, size_t size, std::string& error) const {
    // Subtracting instead of adding offset and size keeps the check from wrapping around. In a
    // file of 100 bytes, 20 bytes at offset 90 are refused, as only 10 remain.
    if (offset > m_file_size || size > m_file_size - offset) {
        error = "not a ZIP archive (a record lies beyond its end)";
        return false;
    }
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        // pread may deliver less than asked, so the loop goes on with the rest. It takes its own
        // offset and leaves the descriptor's position alone. A result of 0 means that the file
        // became shorter after Open measured it.
        const ssize_t got = ::pread(m_fd.Get(), bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = got < 0 ? std::strerror(errno) : "the archive ended early";
            return false;
        }
        bytes += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool ZipReader::Open(const std::string& path, std::string& error) {
    EndInflate();
    // m_entry points into m_entries, so it is reset before the list is cleared.
    m_entry = nullptr;
    m_entries.clear();
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the check for a
    // regular file then refuses it.
    m_fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!m_fd.Valid() || ::fstat(m_fd.Get(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
    }
    m_file_size = static_cast<uint64_t>(st.st_size);
    if (m_file_size < kEndSize) {
        error = "not a ZIP archive (too short)";
        return false;
    }
    // The end record is the last thing in the file, followed by a comment of up to 64 KiB.
    const uint64_t tail_size = std::min<uint64_t>(m_file_size, kEndSize + 0xFFFF);
    std::vector<unsigned char> tail(tail_size);
    if (!ReadAt(m_file_size - tail_size, tail.data(), tail.size(), error)) return false;
    // Starts one past the last place where an end record fits, since the loop condition decrements
    // before the body runs. With a tail of exactly 22 bytes, end is 1 here and the body looks at
    // position 0 only.
    size_t end = tail.size() - kEndSize + 1;
    bool found = false;
    while (end-- > 0) {
        // The comment length must lead exactly to the end of the file, so signature bytes that
        // merely occur inside a comment are passed over unless their length field fits as well.
        if (Le32(&tail[end]) == kEndSignature &&
            end + kEndSize + Le16(&tail[end + 20]) == tail.size()) {
            found = true;
            break;
        }
    }
    if (!found) {
        error = "not a ZIP archive (no end record)";
        return false;
    }
    const uint16_t count = Le16(&tail[end + 10]);
    const uint32_t dir_size = Le32(&tail[end + 12]);
    const uint32_t dir_offset = Le32(&tail[end + 16]);
    std::vector<unsigned char> dir(dir_size);
    if (!ReadAt(dir_offset, dir.data(), dir.size(), error)) return false;
    size_t at = 0;
    for (uint16_t i = 0; i < count; ++i) {
        // The size is tested first, so that the signature and the fixed fields below are read
        // inside the directory.
        if (at + kCentralSize > dir.size() || Le32(&dir[at]) != kCentralSignature) {
            error = "not a ZIP archive (damaged central directory)";
            return false;
        }
        const unsigned char* rec = &dir[at];
        Entry entry;
        entry.method = Le16(rec + 10);
        entry.crc = Le32(rec + 16);
        entry.packed_size = Le32(rec + 20);
        entry.size = Le32(rec + 24);
        const size_t name_size = Le16(rec + 28);
        const size_t extra_size = Le16(rec + 30);
        const size_t comment_size = Le16(rec + 32);
        entry.local_offset = Le32(rec + 42);
        // The three lengths are 16 bits each, so the sum cannot overflow. A record with a name of
        // 5 bytes and nothing else takes 51 bytes, and the next one starts there.
        if (at + kCentralSize + name_size + extra_size + comment_size > dir.size()) {
            error = "not a ZIP archive (damaged central directory)";
            return false;
        }
        entry.name.assign(reinterpret_cast<const char*>(rec + kCentralSize), name_size);
        m_entries.push_back(std::move(entry));
        at += kCentralSize + name_size + extra_size + comment_size;
    }
    return true;
}

// m_entry is set only as the last step, so after any failure here Read answers "no entry open"
// instead of using half prepared state.
bool ZipReader::OpenEntry(size_t index, std::string& error) {
    EndInflate();
    m_entry = nullptr;
    if (index >= m_entries.size()) {
        error = "no such entry";
        return false;
    }
    const Entry& entry = m_entries[index];
    unsigned char local[kLocalSize];
    if (!ReadAt(entry.local_offset, local, sizeof(local), error)) return false;
    if (Le32(local) != kLocalSignature) {
        error = "damaged entry header of " + entry.name;
        return false;
    }
    if (Le16(local + 6) & 1) {
        error = entry.name + " is encrypted";
        return false;
    }
    if (entry.method != 0 && entry.method != 8) {
        error = entry.name + " uses compression method " + std::to_string(entry.method);
        return false;
    }
    // The name and extra lengths come from the local header, whose extra field may differ in size
    // from the one in the central directory. A header at offset 0 with a name of 5 bytes and no
    // extra field puts the content at 35.
    m_data_offset = entry.local_offset + kLocalSize + Le16(local + 26) + Le16(local + 28);
    if (m_data_offset > m_file_size || entry.packed_size > m_file_size - m_data_offset) {
        error = "the content of " + entry.name + " lies beyond the archive's end";
        return false;
    }
    m_packed_left = entry.packed_size;
    m_produced = 0;
    m_crc = crc32(0, nullptr, 0);
    m_done = false;
    if (entry.method == 8) {
        // A fresh stream also forgets packed input left over from the entry read before.
        m_zs = z_stream{};
        // Negative window bits select raw deflate data, which is what a ZIP entry holds, without
        // the zlib header and trailer.
        if (inflateInit2(&m_zs, -MAX_WBITS) != Z_OK) {
            error = "cannot start inflating";
            return false;
        }
        m_inflating = true;
    }
    m_entry = &entry;
    return true;
}

// Content is handed out before the checksum of the whole is known; the caller may rely on it only
// once a call has returned 0 for the end.
long ZipReader::Read(char* out, size_t size, std::string& error) {
    if (m_entry == nullptr) {
        error = "no entry open";
        return -1;
    }
    if (m_done || size == 0) return 0;
    // The cap keeps the count within zlib's uInt and the long returned; a larger request just gets
    // a shorter piece.
    size = std::min<size_t>(size, 1 << 30);
    size_t produced = 0;
    if (m_entry->method == 0) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size, m_packed_left));
        if (!ReadAt(m_data_offset, out, take, error)) return -1;
        m_data_offset += take;
        m_packed_left -= take;
        produced = take;
    } else {
        m_zs.next_out = reinterpret_cast<Bytef*>(out);
        m_zs.avail_out = static_cast<uInt>(size);
        int status = Z_OK;
        while (m_zs.avail_out > 0 && status != Z_STREAM_END) {
            // Packed bytes are fetched only when the last ones are used up; what inflate leaves
            // over stays in m_in for the next call.
            if (m_zs.avail_in == 0 && m_packed_left > 0) {
                const size_t take = static_cast<size_t>(std::min<uint64_t>(kInSize, m_packed_left));
                if (!ReadAt(m_data_offset, m_in.get(), take, error)) return -1;
                m_data_offset += take;
                m_packed_left -= take;
                m_zs.next_in = m_in.get();
                m_zs.avail_in = static_cast<uInt>(take);
            }
            status = inflate(&m_zs, Z_NO_FLUSH);
            // Z_BUF_ERROR means that inflate could make no progress. With no input left anywhere
            // the stream lacks its end; otherwise the loop simply goes round again.
            if (status == Z_BUF_ERROR && m_zs.avail_in == 0 && m_packed_left == 0) {
                error = "the content of " + m_entry->name + " is cut short";
                return -1;
            }
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                error = "the content of " + m_entry->name + " is damaged";
                return -1;
            }
        }
        produced = size - m_zs.avail_out;
        // Packed bytes after the end of the deflate stream are ignored. The next call gets
        // Z_STREAM_END again with nothing produced, which leads to the final check below.
        if (status == Z_STREAM_END) m_packed_left = 0;
    }
    m_produced += produced;
    m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(produced));
    // Checked after each piece, so content that inflates far beyond its recorded size stops here
    // and not at its end.
    if (m_produced > m_entry->size) {
        error = "the content of " + m_entry->name + " is longer than recorded";
        return -1;
    }
    // A stored entry is checked along with its last piece, a deflated one when a call produces
    // nothing. Seven stored bytes read with a large buffer give 7, already checked, and then 0,
    // which sets m_done.
    if (produced == 0 || (m_packed_left == 0 && m_entry->method == 0)) {
        if (m_produced != m_entry->size || m_crc != m_entry->crc) {
            error = "the content of " + m_entry->name + " does not match its checksum";
            return -1;
        }
        m_done = produced == 0;
    }
    return static_cast<long>(produced);
}
