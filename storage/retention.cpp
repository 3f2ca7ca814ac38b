/*
 * Deletes the files in one folder that match an extension and are older than the keep days,
 * judging every file against a single reading of the clock.
 */
#include "storage/retention.h"

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "utility/file_util.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

}  // namespace

int DeleteExpiredFiles(const std::string& folder, const std::string& extension, int keep_days,
                       const LogClock& clock) {
    // Without this, zero days would expire every matching file written before the current second.
    if (keep_days <= 0) return 0;
    const int64_t now = clock.Now();
    // The 64-bit constant widens the product: 30,000 days give 2,592,000,000 s, more than a 32-bit
    // int holds.
    const int64_t keep_seconds = keep_days * kSecondsPerDay;
    std::vector<std::string> names;
    UtilsLib::ListFilesIn(folder, "*" + extension, names);
    const std::string base = UtilsLib::AddBackslash(folder);
    int tried = 0;
    for (const std::string& name : names) {
        const std::string path = base + name;
        // lstat: a link is not a log file of ours; never follow one out of the folder.
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - static_cast<int64_t>(st.st_mtime) > keep_seconds) {
            UtilsLib::DeleteFileForced(path);
            ++tried;
        }
    }
    return tried;
}
