#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The archiver's ZIP writer: deflated entries, no extra fields, no comments, no encryption.
// Entries are read from their files while the archive is written, so memory does not grow
// with the selection.

// Progress unit in bytes of input, 1.25 MiB.
inline constexpr int ZIP_CHUNK_SIZE = 0x140000;

// Limits of the plain ZIP records this writer produces. A list beyond them is refused before
// anything is written, so a too large selection never yields a corrupt archive.
inline constexpr size_t kZipMaxEntries = 0xFFFF;
inline constexpr uint64_t kZipMaxEntrySize = 0xFFFFFFFEu;

// One archive entry: which file, under which name, and what its status said when it was
// loaded. The content stays in the file until the writer reads it.
class CZipFileInfo {
public:
    CZipFileInfo(std::string entry_name, std::string file_path, uint64_t file_size,
                 int64_t modified_time);
    virtual ~CZipFileInfo() = default;

    std::string name;     // entry name as stored: UTF-8, "/" between folders
    std::string path;     // the file the content is read from
    uint64_t size;        // content bytes, from the file's status at load time
    int64_t modified;     // last-write time, seconds since 1970-01-01 00:00:00 UTC
    int32_t chunk_count;  // progress weight: size / ZIP_CHUNK_SIZE + 1
    // Permission bits of the file at load time (0666 for an entry not loaded from a file):
    // an archive gets no permission that one of its sources lacks.
    uint32_t permissions = 0666;
};

// The ordered entry list; its order is the order of the entries in the archive.
using ZipEntryList = std::vector<std::unique_ptr<CZipFileInfo>>;

// Makes an entry of the regular file at `path` under `entry_name` (made valid UTF-8). Takes
// size, last-write time and permission bits from the opened file. nullptr when the file cannot be
// opened or is not a regular file (a folder, a pipe); nothing is reported.
std::unique_ptr<CZipFileInfo> LoadZipEntry(const std::string& path, std::string_view entry_name);

// What an observer hands to the writer. The writer calls the notifications on its own thread
// and goes on only when they return, so an observer reads position, range and status text
// while the writer stands still. An empty callable is skipped.
struct CZipProgress {
    int32_t position = 0;        // current progress in chunks
    int32_t range = 0;           // total progress in chunks: the sum of all chunk counts
    std::string status_text;     // the entry being compressed, later "Saving <archive path>"
    std::atomic<int> cancel{0};  // 1 asks the writer to stop; written by the observer only

    std::function<void()> begin;     // once, after the range is known, before the first entry
    std::function<void()> progress;  // when position or status text changed
    std::function<void()> saving;    // once, after the archive was closed, before the move
    std::function<void()> end;       // never called by the writer: the observer's own end
    // Shows one of the writer's two messages ("Cannot open temp file!", "Cannot save zip
    // file!"); the writer waits until it returns.
    std::function<void(const std::string&)> message;
};

enum class ZipResult {
    kWritten,         // the archive is complete at its path and flushed to disk
    kEmptyList,       // nothing to write; no file was touched
    kTooLarge,        // more entries or bigger files than plain ZIP records hold; no archive
    kTempFileFailed,  // the temporary file could not be created; no archive
    kSourceFailed,    // reading a source file failed midway; no archive
    kWriteFailed,     // writing, flushing or closing the temporary file failed; no archive
    kCancelled,       // the observer cancelled; no archive
    kMoveFailed,      // the archive could not be moved to its path; no archive there
};

struct ZipWriteOptions {
    // Threads that compress entries at once; 0 takes one per core (at most 4).
    unsigned threads = 0;
    // Compressed bytes that may wait for their turn in entries ahead of the one being written.
    size_t ahead_budget = 4u << 20;
};

// Writes `entries` in list order into a temporary file in the profile folder, then moves it
// to `archive_path` (creating missing folders). The archive's permission bits are those all
// entries have in common, less the umask; an older archive at the path is replaced only by a
// complete new one. Entries whose file cannot be opened any more
// are left out; a file that became shorter is stored as it now is, and bytes appended after
// loading are not stored. With `progress` given the writer notifies it, polls its cancel flag
// and shows "Cannot open temp file!" when the temporary file cannot be made and "Cannot save
// zip file!" for any other failure but a cancel; without it, it never shows anything. Never
// throws.
[[nodiscard]] ZipResult WriteZipArchive(const ZipEntryList& entries,
                                        const std::string& archive_path, CZipProgress* progress,
                                        const ZipWriteOptions& options = {});

// CRC-32 of ISO 3309 and ZIP (reflected polynomial 0xEDB88320), continuing from `crc`
// (0 to start).
uint32_t ZipCrc32(uint32_t crc, const void* data, size_t size);

// MS-DOS time and date of `modified` in local time: hour * 2048 + minute * 32 + second / 2,
// and (year - 1980) * 512 + month * 32 + day. Times before 1980 give 1980-01-01 00:00:00.
void GetDosTimeDate(int64_t modified, uint16_t& dos_time, uint16_t& dos_date);

// The folder and name stem of the temporary files: GetProfileFolder() + "/Logbale.temp.$$$".
// Each run adds a unique suffix.
std::string GetZipTempStem();

// Removes temporary files of runs that are no longer alive (their lock is free) from the
// profile folder. A run does this itself, also in the folder of its archive.
void RemoveStaleZipTempFiles();
