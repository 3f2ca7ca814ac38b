/*
 * Turns a choice of channels and days into a list of zip entries and then into an archive.
 * SaveSelectedLogs calls PrepareSave, which converts the days to a time range, walks the folders
 * of the ticked channels and names the archive; only then is anything written. The steps share no
 * state beyond the entry list, which each folder walk appends to. PrepareSave can also be used
 * alone, with its entries and path passed to the writer later.
 */
#include "archiver/log_selection.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <vector>

#include "utility/file_util.h"
#include "utility/string_util.h"

namespace {

using UtilsLib::CStringUtil;

// Day 31 passes for any month; mktime carries the surplus over, so 2015-02-31 becomes 2015-03-03.
std::optional<int64_t> LocalTime(const CalendarDay& day, int hour, int minute, int second) {
    if (day.year < 1970 || day.year > 3000 || day.month < 1 || day.month > 12 || day.day < 1 ||
        day.day > 31) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = day.year - 1900;
    tm.tm_mon = day.month - 1;
    tm.tm_mday = day.day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Negative lets mktime work out whether daylight saving applies on that day.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(t);
}

// The entry name of `path` below `base`: both made absolute, then relative.
std::string RelativeName(const std::string& base, const std::string& path) {
    // The closing slash keeps a sibling such as /logs2/a.log from passing as a file below /logs.
    std::string from = UtilsLib::AddBackslash(UtilsLib::GetFullPath(base));
    std::string to = UtilsLib::GetFullPath(path);
    if (to.compare(0, from.size(), from) == 0) return to.substr(from.size());
    // Outside the base: climb from the base to the common folder.
    size_t common = 0;
    // For base /a/b/ and path /a/c/x.log the last shared slash is at 2, so common is 3; one slash
    // remains in the base, giving ../c/x.log.
    for (size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; ++i) {
        if (from[i] == '/') common = i + 1;
    }
    std::string name;
    for (size_t i = common; i < from.size(); ++i) {
        if (from[i] == '/') name += "../";
    }
    return name + to.substr(common);
}

}  // namespace

// The order of the days is not checked: with last before first, start exceeds end and no file
// matches.
std::optional<DateRange> MakeDateRange(const CalendarDay& first, const CalendarDay& last) {
    auto start = LocalTime(first, 0, 0, 0);
    auto end = LocalTime(last, 23, 59, 59);
    if (!start || !end) return std::nullopt;
    return DateRange{*start, *end};
}

int GetDayNumber(int64_t time) {
    return CStringUtil::StringToInt(CStringUtil::GetDateText(static_cast<std::time_t>(time)));
}

int GetPathDayNumber(std::string_view path) {
    size_t digit = path.find_first_of("0123456789");
    if (digit == std::string_view::npos) return 0;
    return CStringUtil::StringToInt(CStringUtil::Trim(path.substr(digit, 8)));
}

void CollectLogFiles(ZipEntryList& entries, const std::string& base, const std::string& folder,
                     std::string_view extension, int64_t start, int64_t end) {
    const int start_day = GetDayNumber(start);
    const int end_day = GetDayNumber(end);
    const std::string pattern = "*" + std::string(extension);
    const std::string prefix = UtilsLib::AddBackslash(folder);

    // Names are gathered and the folder closed before any recursion, so deep nesting never holds
    // more than one folder open.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    while (dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        if (::fnmatch(pattern.c_str(), item->d_name, 0) == 0) names.emplace_back(name);
    }
    ::closedir(dir);

    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat link {};
        // lstat sees a link as a link, so a linked folder is not descended into and link loops
        // cannot recurse forever.
        if (::lstat(path.c_str(), &link) != 0) continue;
        if (S_ISDIR(link.st_mode)) {
            CollectLogFiles(entries, base, path, extension, start, end);
            continue;
        }
        struct stat st {};
        // Here the link is followed, so the target's time counts; if that fails, 0 leaves the
        // decision to the day in the path for ranges starting after 1970-01-01 UTC.
        int64_t modified = ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
        int day = GetPathDayNumber(path);
        // Either test is enough: A/20150131.log last written in March is still taken for 31
        // January. A path with no digit has day 0, below any start day from MakeDateRange.
        bool taken = (start <= modified && modified <= end) || (start_day <= day && day <= end_day);
        if (!taken) continue;
        if (auto entry = LoadZipEntry(path, RelativeName(base, path))) {
            entries.push_back(std::move(entry));
        }
    }
}

std::string MakeArchivePath(std::string_view save_folder, std::time_t now) {
    std::tm tm{};
    char stamp[32] = "";
    // If the conversion fails the stamp stays empty and the name becomes Log-.zip.
    if (::localtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    return UtilsLib::AddBackslash(save_folder) + "Log-" + stamp + ".zip";
}

void CollectSelectedLogs(const ArchiverSettings& settings,
                         const std::array<bool, kArchiverChannels>& channels,
                         const DateRange& range, ZipEntryList& entries) {
    // The second bound protects the arrays should log_max hold more than the loader allows.
    for (int i = 0; i < settings.log_max && i < kArchiverChannels; ++i) {
        if (!channels[i]) continue;
        std::string folder = UtilsLib::AddBackslash(settings.log_root) + settings.dir_names[i];
        CollectLogFiles(entries, settings.log_root, folder, ".log", range.start, range.end);
        CollectLogFiles(entries, settings.log_root, folder, ".zip", range.start, range.end);
    }
}

PreparedSave PrepareSave(const ArchiverSettings& settings, const SaveChoice& choice,
                         std::time_t now) {
    PreparedSave prepared;
    auto range = MakeDateRange(choice.first, choice.last);
    if (!range) {
        prepared.outcome = SaveOutcome::kBadDate;
        return prepared;
    }
    CollectSelectedLogs(settings, choice.channels, *range, prepared.entries);
    // The outcome is still its initial kNoFile here.
    if (prepared.entries.empty()) return prepared;
    prepared.outcome = SaveOutcome::kReady;
    prepared.archive_path = MakeArchivePath(settings.save_path, now);
    return prepared;
}

SaveResult SaveSelectedLogs(const ArchiverSettings& settings, const SaveChoice& choice,
                            std::time_t now, CZipProgress* progress,
                            const ZipWriteOptions& options) {
    PreparedSave prepared = PrepareSave(settings, choice, now);
    SaveResult result;
    result.outcome = prepared.outcome;
    result.entry_count = prepared.entries.size();
    if (prepared.outcome != SaveOutcome::kReady) return result;
    // Set before writing, so the path is reported even when the outcome is kNotSaved.
    result.archive_path = std::move(prepared.archive_path);
    result.zip_result = WriteZipArchive(prepared.entries, result.archive_path, progress, options);
    result.outcome =
        result.zip_result == ZipResult::kWritten ? SaveOutcome::kSaved : SaveOutcome::kNotSaved;
    return result;
}
