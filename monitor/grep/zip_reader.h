#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utility/unique_fd.h"

// Reads the entries of a ZIP archive (stored or deflated, no ZIP64, no encryption: what the
// archiver writes) as streams: the central directory is read when the archive is opened, an
// entry's content is inflated piece by piece as it is read, and memory stays at two small
// buffers whatever the entries' sizes.
class ZipReader {
public:
    struct Entry {
        std::string name;  // as stored: "/" between folders
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t packed_size = 0;
        uint64_t size = 0;
        uint64_t local_offset = 0;  // of the entry's local header
    };

    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Opens the archive at `path` and reads its list of entries. false, with `error` saying
    // why in words ("not a ZIP archive", the system's reason), when that fails.
    [[nodiscard]] bool Open(const std::string& path, std::string& error);
    const std::vector<Entry>& Entries() const { return m_entries; }

    // Starts reading entry `index` of Entries(); false with `error` when its header is bad
    // or it uses a method other than stored or deflated.
    [[nodiscard]] bool OpenEntry(size_t index, std::string& error);
    // Reads the next at most `size` bytes of the entry's content into `out`: the count, 0 at
    // its end (after the content was checked against the entry's size and CRC), -1 with `error`
    // for damaged content or a failed read.
    long Read(char* out, size_t size, std::string& error);

private:
    bool ReadAt(uint64_t offset, void* out, size_t size, std::string& error) const;
    void EndInflate();

    UtilsLib::UniqueFd m_fd;
    uint64_t m_file_size = 0;
    std::vector<Entry> m_entries;

    // The entry being read.
    const Entry* m_entry = nullptr;
    uint64_t m_data_offset = 0;  // next packed byte to read, in the archive
    uint64_t m_packed_left = 0;
    uint64_t m_produced = 0;
    uint32_t m_crc = 0;
    bool m_done = false;
    z_stream m_zs{};
    bool m_inflating = false;  // m_zs holds inflate state that EndInflate releases
    std::unique_ptr<unsigned char[]> m_in;
};
