#pragma once

#include <cstdint>
#include <string>

#include "archiver/zip_writer.h"

// The byte layout of the plain ZIP records the writer produces: the local header before each
// entry's data, the central directory header per entry and the end record. All numbers are
// little-endian; no extra fields, comments or ZIP64 records.
namespace zipwriter {

// 0xFFFFFFFF itself marks a ZIP64 field, so plain offsets and sizes stay below it.
inline constexpr uint64_t kMax32 = 0xFFFFFFFEu;

// Appends `v` to `out` as 2 or 4 little-endian bytes.
void Put16(std::string& out, uint32_t v);
void Put32(std::string& out, uint32_t v);

// What the central directory needs of one written entry. `entry` is not owned.
struct WrittenEntry {
    const CZipFileInfo* entry;
    uint16_t flags, time, date;
    uint32_t crc, compressed, size, offset;
};

// General purpose flags for an entry called `name`: bit 11 (UTF-8 name) unless it is ASCII.
uint16_t EntryFlags(const std::string& name);

// The local header of `entry` with CRC and compressed size 0, to be patched after the data:
// they lie at offset kLocalCrcOffset, followed by the compressed and the original size.
std::string LocalHeader(const CZipFileInfo& entry, uint16_t flags, uint16_t time, uint16_t date);
inline constexpr uint64_t kLocalCrcOffset = 14;

std::string CentralHeader(const WrittenEntry& w);

// The end of central directory record for `count` entries whose central directory runs from
// `central_offset` to `central_end`; both below kMax32.
std::string EndRecord(size_t count, uint64_t central_offset, uint64_t central_end);

}  // namespace zipwriter
