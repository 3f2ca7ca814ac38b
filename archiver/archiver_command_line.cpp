#include "archiver/archiver_command_line.h"

#include <sys/stat.h>

#include "archiver/zip_writer.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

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
    // itself: the job would first delete the target, that is the source.
    if (!cmd.source.empty() &&
        CStringUtil::CompareNoCase(UtilsLib::GetFullPath(cmd.source), cmd.target) == 0) {
        cmd.zip = 0;
    }
    return cmd;
}

bool RunUnattendedJob(ArchiverCommandLine& cmd) {
    if (!cmd.unattended || cmd.done) return false;
    cmd.done = 1;
    if (!cmd.zip || !IsFile(cmd.source)) return false;

    (void)UtilsLib::DeleteFileForced(cmd.target);
    ZipEntryList entries;
    if (auto entry = LoadZipEntry(cmd.source, UtilsLib::GetPathFileName(cmd.source))) {
        entries.push_back(std::move(entry));
    }
    // The writer's own result decides: an older archive that could not be deleted above must
    // not pass for the new one. A written archive is already flushed to disk.
    bool written = WriteZipArchive(entries, cmd.target, nullptr) == ZipResult::kWritten;
    if (written && cmd.del) (void)UtilsLib::DeleteFileForced(cmd.source);
    return written;
}
