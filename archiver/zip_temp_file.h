#pragma once

#include <string>

#include "utility/unique_fd.h"

// The temporary files an archive is written to before it is placed at its path.
//
// Each temporary file is named "<stem>.<pid>.<random>" and locked with flock for as long as
// its run has it open, so a later run can tell the files of dead runs (lock free) from those
// in use. An archive is moved into place by rename, which replaces the old archive in one step;
// across file systems the archive is first copied into a temporary file beside its target.
namespace zipwriter {

inline constexpr char kTempName[] = "Logbale.temp.$$$";

// A temporary file of this run, locked while it exists.
struct TempFile {
    std::string path;
    UtilsLib::UniqueFd fd;
};

// Creates a new temporary file "<stem>.<pid>.<random>" with the permission bits `mode` (less
// the umask), and locks it. False when no file could be made.
bool CreateTempFile(const std::string& stem, unsigned mode, TempFile& temp);

// Removes the temporary files in `folder` whose run is no longer alive (their lock is free).
void RemoveStaleTempFilesIn(const std::string& folder);

// Moves the finished temporary file to the archive path: 0, -1 when there is no temporary
// file, -9 when the move failed. The archive path is replaced in one step, so it holds either
// its earlier content or the whole new archive. Across file systems the copy keeps the
// temporary file's permission bits.
int MoveToArchive(const std::string& temp_path, const std::string& archive_path);

}  // namespace zipwriter
