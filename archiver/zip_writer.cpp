#include "archiver/zip_writer.h"

// How an archive is written.
//
// The archive is plain ZIP: for each entry a local header followed by its raw deflate data,
// then one central directory header per entry and the end record (zip_records). The CRC and
// the compressed size of an entry are known only after its data, so they are patched into the
// local header afterwards.
//
// Entries are compressed by a few worker threads at once (zip_pipeline); the calling thread
// takes them strictly in list order and appends them to the archive file (zip_entry_writer),
// so the archive is byte for byte what a single stream would write and memory stays bounded.
//
// The archive is first written to a temporary file in the profile folder with a name unique
// to the run, checked at every write, flushed to disk and only then renamed into place, so it
// appears at its path complete or not at all (zip_temp_file). Each run holds an flock on its
// temporary file; a later run removes the temporary files whose lock is free (their run has
// died).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "archiver/zip_entry_writer.h"
#include "archiver/zip_temp_file.h"
#include "utility/file_util.h"
#include "utility/string_util.h"
#include "utility/unique_fd.h"

CZipFileInfo::CZipFileInfo(std::string entry_name, std::string file_path, uint64_t file_size,
                           int64_t modified_time)
    : name(std::move(entry_name)),
      path(std::move(file_path)),
      size(file_size),
      modified(modified_time),
      chunk_count(static_cast<int32_t>(file_size / ZIP_CHUNK_SIZE + 1)) {}

std::unique_ptr<CZipFileInfo> LoadZipEntry(const std::string& path, std::string_view entry_name) {
    // O_NONBLOCK: opening a pipe that carries a log file's name must not hang the archiver.
    UtilsLib::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    try {
        auto entry = std::make_unique<CZipFileInfo>(UtilsLib::CStringUtil::ToValidUtf8(entry_name),
                                                    path, static_cast<uint64_t>(st.st_size),
                                                    static_cast<int64_t>(st.st_mtime));
        entry->permissions = st.st_mode & 0777;
        return entry;
    } catch (...) {
        return nullptr;
    }
}

namespace {

using zipwriter::Cancelled;
using zipwriter::Notify;

ZipResult WriteZipArchiveOrThrow(const ZipEntryList& entries, const std::string& archive_path,
                                 CZipProgress* progress, const ZipWriteOptions& options) {
    if (entries.empty()) return ZipResult::kEmptyList;
    if (entries.size() > kZipMaxEntries) return ZipResult::kTooLarge;
    for (const auto& entry : entries) {
        if (!entry || entry->size > kZipMaxEntrySize || entry->name.size() > 0xFFFF) {
            return ZipResult::kTooLarge;
        }
    }

    // A run killed while it copied its archive across file systems leaves its temporary file
    // in the archive's folder, not in the profile folder.
    RemoveStaleZipTempFiles();
    const std::string archive_folder = UtilsLib::GetPathFolderWithSlash(archive_path);
    if (!archive_folder.empty() &&
        archive_folder != UtilsLib::AddBackslash(UtilsLib::GetProfileFolder())) {
        zipwriter::RemoveStaleTempFilesIn(archive_folder);
    }
    // The archive holds what its sources hold, so nobody may read it who may not read all of
    // them; the temporary file has these bits from the start.
    unsigned mode = 0666;
    for (const auto& entry : entries) mode &= entry->permissions;
    zipwriter::TempFile temp;
    if (!zipwriter::CreateTempFile(GetZipTempStem(), mode, temp)) {
        return ZipResult::kTempFileFailed;
    }
    if (progress) {
        int64_t range = 0;
        for (const auto& entry : entries) range += entry->chunk_count;
        progress->range = static_cast<int32_t>(std::min<int64_t>(range, INT32_MAX));
        Notify(progress->begin);
    }

    ZipResult result;
    try {
        result = zipwriter::WriteEntries(entries, temp.fd.Get(), progress, options);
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
    if (zipwriter::MoveToArchive(temp.path, archive_path) != 0) {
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
