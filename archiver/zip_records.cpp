/*
 * Turns entry data into the fixed ZIP records by appending fields one after another to a string.
 * The order and width of the Put calls are the format itself, so moving one shifts everything
 * after it, including the place that kLocalCrcOffset names. The CRC and the DOS time stamps that
 * go into those records are computed here too.
 */
#include "archiver/zip_records.h"

#include <zlib.h>

#include <ctime>

namespace zipwriter {

// Low byte first, and bits above the lowest 16 are dropped: 0x0800 becomes 00 08.
void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

uint16_t EntryFlags(const std::string& name) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // never match.
    for (unsigned char c : name) {
        if (c >= 0x80) return 0x0800;
    }
    return 0;
}

std::string LocalHeader(const CZipFileInfo& entry, uint16_t flags, uint16_t time, uint16_t date) {
    std::string h;
    Put32(h, 0x04034B50);
    // Version 2.0 is the lowest that covers deflate, which is method 8 below.
    Put16(h, 20);
    Put16(h, flags);
    Put16(h, 8);
    Put16(h, time);
    Put16(h, date);
    Put32(h, 0);  // CRC-32, patched after the data
    Put32(h, 0);  // compressed size, patched after the data
    // The listed size, replaced later if fewer bytes could be read.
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
    // The number of bytes actually read, which may be less than the listed size.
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

std::string EndRecord(size_t count, uint64_t central_offset, uint64_t central_end) {
    std::string end;
    Put32(end, 0x06054B50);
    Put16(end, 0);
    Put16(end, 0);
    // Written twice: entries on this disk and entries in total, the same for a single-file
    // archive.
    Put16(end, static_cast<uint32_t>(count));
    Put16(end, static_cast<uint32_t>(count));
    Put32(end, static_cast<uint32_t>(central_end - central_offset));
    Put32(end, static_cast<uint32_t>(central_offset));
    Put16(end, 0);
    return end;
}

}  // namespace zipwriter

uint32_t ZipCrc32(uint32_t crc, const void* data, size_t size) {
    // crc32_z takes a size_t length, unlike crc32. Start with 0 and pass each result back in to
    // continue.
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

void GetDosTimeDate(int64_t modified, uint16_t& dos_time, uint16_t& dos_date) {
    std::time_t t = static_cast<std::time_t>(modified);
    std::tm tm{};
    // DOS dates begin in 1980; earlier or unconvertible times become 1 January 1980, 00:00.
    if (!::localtime_r(&t, &tm) || tm.tm_year < 80) {
        dos_time = 0;
        dos_date = (1 << 5) | 1;
        return;
    }
    // Seconds are stored halved to fit 5 bits: 13:45:31 gives 26624 + 1440 + 15 = 28079.
    dos_time = static_cast<uint16_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec / 2);
    // For tm_year 124, tm_mon 2 and tm_mday 15 this is 44 * 512 + 3 * 32 + 15 = 22639.
    dos_date =
        static_cast<uint16_t>(((tm.tm_year - 80) % 128) * 512 + (tm.tm_mon + 1) * 32 + tm.tm_mday);
}
