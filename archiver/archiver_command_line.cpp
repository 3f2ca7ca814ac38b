#include "archiver/archiver_command_line.h"

#include <sys/stat.h>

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

bool RunUnattendedJob(ArchiverCommandLine& cmd) {
    if (!cmd.unattended || cmd.done) return false;
    cmd.done = 1;
    if (!cmd.zip || !UtilsLib::IsExistingNonFolder(cmd.source)) return false;

    // An older archive stays until the writer renames the new one over it, so a run that
    // fails keeps it.
    const FileStamp before = StampOf(cmd.source);
    bool unchanged = false;
    ZipEntryList entries;
    if (auto entry = LoadZipEntry(cmd.source, UtilsLib::GetPathFileName(cmd.source))) {
        // The entry takes size and time when it is loaded; a source that changed between the
        // stamp and the load already counts as changed.
        unchanged = static_cast<off_t>(entry->size) == before.size &&
                    entry->modified == static_cast<int64_t>(before.modified.tv_sec);
        entries.push_back(std::move(entry));
    }
    // The writer's own result decides; a written archive is already flushed to disk.
    bool written = WriteZipArchive(entries, cmd.target, nullptr) == ZipResult::kWritten;
    // Lines written to the source while it was archived are not in the archive: a source that
    // changed since it was loaded is kept.
    if (written && cmd.del && unchanged && StampOf(cmd.source) == before) {
        (void)UtilsLib::DeleteFileForced(cmd.source);
    }
    return written;
}
