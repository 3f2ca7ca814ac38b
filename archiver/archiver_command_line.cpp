#include "archiver/archiver_command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "archiver/zip_writer.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

namespace {

// What tells whether a file changed: which file it is, its size and its last write to the
// nanosecond.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};

    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The stamp of the file at `path`; size -1 when its status cannot be read.
FileStamp StampOf(const std::string& path) {
    struct stat st {};
    FileStamp stamp;
    if (::stat(path.c_str(), &st) != 0) return stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

}  // namespace

const char kArchiverUsage[] =
    "usage: logbale\n"
    "       logbale [/zip] [/del] FILE\n"
    "       logbale --help | --version\n"
    "Packs log files into ZIP archives. Without arguments it opens its window, in which channels,\n"
    "a range of days and a save folder are chosen. With arguments it runs without a window:\n"
    "  /zip   pack FILE into a ZIP archive of the same name beside it (extension .zip)\n"
    "  /del   delete FILE once its archive is written\n"
    "Any other argument is the file. --help and --version count only as the sole argument.\n";

ArchiverInfoRequest GetArchiverInfoRequest(const std::vector<std::string>& args) {
    if (args.size() != 1) return ArchiverInfoRequest::kNone;
    if (args[0] == "--help") return ArchiverInfoRequest::kHelp;
    if (args[0] == "--version") return ArchiverInfoRequest::kVersion;
    return ArchiverInfoRequest::kNone;
}

ArchiverCommandLine ParseArchiverCommandLine(const std::vector<std::string>& args) {
    using UtilsLib::CStringUtil;
    ArchiverCommandLine cmd;
    cmd.unattended = args.empty() ? 0 : 1;
    for (const std::string& raw : args) {
        std::string arg = CStringUtil::Trim(raw);
        if (arg == "/zip") {
            cmd.zip = 1;
        } else if (arg == "/del") {
            cmd.del = 1;
        } else {
            cmd.source = arg;
            cmd.target = UtilsLib::ChangeExtension(UtilsLib::GetFullPath(arg), ".zip");
        }
    }
    // A source that already is the archive (a relative "x.zip" too) must not be packed into
    // itself: the new archive would replace its own source.
    if (!cmd.source.empty() &&
        CStringUtil::CompareNoCase(UtilsLib::GetFullPath(cmd.source), cmd.target) == 0) {
        cmd.zip = 0;
    }
    return cmd;
}

namespace {

// Why the writer made no archive at `target`.
std::string WhyNotWritten(ZipResult result, const std::string& source, const std::string& target) {
    switch (result) {
        case ZipResult::kWritten:
            return "";
        case ZipResult::kEmptyList:  // the source could not be loaded: told before the writer
        case ZipResult::kSourceFailed:
            return "cannot pack " + source + ": reading it failed";
        case ZipResult::kTooLarge:
            return "cannot pack " + source + ": it is too large for a ZIP archive";
        case ZipResult::kTempFileFailed:
            return "cannot make " + target + ": the temporary file could not be created";
        case ZipResult::kWriteFailed:
            return "cannot make " + target + ": writing the temporary file failed";
        case ZipResult::kCancelled:
            return "cannot make " + target + ": cancelled";
        case ZipResult::kMoveFailed:
            return "cannot make " + target + ": the finished archive could not be put there";
    }
    return "";
}

}  // namespace

UnattendedJobResult RunUnattendedJob(ArchiverCommandLine& cmd) {
    if (!cmd.unattended || cmd.done) return {false, "the job has run already"};
    cmd.done = 1;
    constexpr const char* kUse = " (to pack a file: logbale /zip [/del] <file>)";
    if (!cmd.zip) {
        // The parser clears /zip for a source that is its own archive.
        if (!cmd.source.empty() && UtilsLib::CStringUtil::CompareNoCase(
                                       UtilsLib::GetFullPath(cmd.source), cmd.target) == 0) {
            return {false, cmd.source + " is an archive already: nothing to pack"};
        }
        return {false, std::string("nothing to do without /zip") + kUse};
    }
    if (cmd.source.empty()) return {false, std::string("no file to pack was given") + kUse};
    struct stat st {};
    if (::stat(cmd.source.c_str(), &st) != 0) {
        return {false, "cannot pack " + cmd.source + ": " + std::strerror(errno)};
    }
    if (!S_ISREG(st.st_mode)) {
        return {false, "cannot pack " + cmd.source + ": " +
                           (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file")};
    }

    // An older archive stays until the writer renames the new one over it, so a run that
    // fails keeps it.
    const FileStamp before = StampOf(cmd.source);
    auto entry = LoadZipEntry(cmd.source, UtilsLib::GetPathFileName(cmd.source));
    if (!entry) return {false, "cannot pack " + cmd.source + ": " + std::strerror(errno)};
    // The entry takes size and time when it is loaded; a source that changed between the
    // stamp and the load already counts as changed.
    const bool unchanged = static_cast<off_t>(entry->size) == before.size &&
                           entry->modified == static_cast<int64_t>(before.modified.tv_sec);
    ZipEntryList entries;
    entries.push_back(std::move(entry));
    // The writer's own result decides; a written archive is already flushed to disk.
    const ZipResult result = WriteZipArchive(entries, cmd.target, nullptr);
    const bool written = result == ZipResult::kWritten;
    // Lines written to the source while it was archived are not in the archive: a source that
    // changed since it was loaded is kept.
    if (written && cmd.del && unchanged && StampOf(cmd.source) == before) {
        (void)UtilsLib::DeleteFileForced(cmd.source);
    }
    return {written, WhyNotWritten(result, cmd.source, cmd.target)};
}
