#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "archiver/archiver_setting.h"
#include "archiver/zip_writer.h"

// Which stored log files belong to a choice of channels and days, and the archive that the
// Save command makes of them.

// A local calendar day.
struct CalendarDay {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
};

// Seconds since 1970-01-01 UTC: start = 00:00:00 local time on the first day, end =
// 23:59:59 local time on the last day, both inclusive.
struct DateRange {
    int64_t start = 0;
    int64_t end = 0;
};

// The range of the two days; nothing when a day lies outside 1970..3000 or the local-time
// conversion cannot represent it.
std::optional<DateRange> MakeDateRange(const CalendarDay& first, const CalendarDay& last);

// The local calendar day of `time` as the number yyyymmdd (20150131).
int GetDayNumber(int64_t time);

// The day number read from a path: from its first decimal digit, up to 8 characters, trimmed,
// leading digits as a decimal number; 0 when the path has no digit.
int GetPathDayNumber(std::string_view path);

// Appends to `entries` an entry for each file in `folder` whose name matches "*" + extension
// (directory order) and whose last-write time lies in [start, end], or whose path's day number
// lies between the day numbers of start and end. Folders whose names match are searched the
// same way (symbolic links to folders are not followed). Entry names are the paths relative to
// `base`. Files that cannot be opened are left out. A missing folder adds nothing.
void CollectLogFiles(ZipEntryList& entries, const std::string& base, const std::string& folder,
                     std::string_view extension, int64_t start, int64_t end);

// "<save folder>/Log-%Y%m%d-%H%M%S.zip" with the local time of `now`.
std::string MakeArchivePath(std::string_view save_folder, std::time_t now);

// The choices of the archiver's window.
struct SaveChoice {
    std::array<bool, kArchiverChannels> channels{};  // ticked channels
    CalendarDay first;
    CalendarDay last;
};

// For each ticked channel in index order: its ".log" files, then its ".zip" files.
void CollectSelectedLogs(const ArchiverSettings& settings,
                         const std::array<bool, kArchiverChannels>& channels,
                         const DateRange& range, ZipEntryList& entries);

enum class SaveOutcome {
    kReady,     // files are collected; the archive is not written yet (PrepareSave only)
    kSaved,     // the archive is at `archive_path`
    kNoFile,    // nothing matched ("There is no file!"); nothing was written
    kBadDate,   // a day cannot be converted; nothing was written
    kNotSaved,  // the writer failed or was cancelled (see `zip_result`)
};

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::kNoFile;
    ZipResult zip_result = ZipResult::kEmptyList;
    std::string archive_path;
    size_t entry_count = 0;
};

// The Save command's first step: the chosen files and the archive's path named after `now`.
// kReady with at least one entry, else kBadDate or kNoFile with nothing collected and no
// path. The files' content is read only when the entries are written.
struct PreparedSave {
    SaveOutcome outcome = SaveOutcome::kNoFile;
    ZipEntryList entries;
    std::string archive_path;
};
PreparedSave PrepareSave(const ArchiverSettings& settings, const SaveChoice& choice,
                         std::time_t now);

// The Save command without its window: collects the chosen files, names the archive after
// `now` in the save folder and writes it, reporting to `progress` when given.
SaveResult SaveSelectedLogs(const ArchiverSettings& settings, const SaveChoice& choice,
                            std::time_t now, CZipProgress* progress,
                            const ZipWriteOptions& options = {});
