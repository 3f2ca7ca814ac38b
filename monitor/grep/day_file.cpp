/*
 * Converts between calendar dates, day counts and daily log file names. Both parsers read
 * fixed-width digit fields and hand them to one shared date check, so a text date and a file name
 * accept the same days. Failure is passed on as -1 between the helpers and as std::nullopt to
 * callers.
 */
#include "monitor/grep/day_file.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// The value of the `count` decimal digits at text[at], or -1 when one of them is no digit.
int Digits(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<int> DayFromDate(int year, int month, int day) {
    // The range test comes before the conversions to unsigned, since chrono's month and day hold
    // only small values and could turn a large number into a valid one.
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return std::nullopt;
    // 1970-01-01 gives 0 and 1970-02-01 gives 31; earlier dates are negative.
    return static_cast<int>(std::chrono::sys_days{date}.time_since_epoch().count());
}

std::string FormatIsoDay(int day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    char text[16];
    std::snprintf(text, sizeof(text), "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::optional<int> ParseIsoDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const int year = Digits(text, 0, 4);
    const int month = Digits(text, 5, 2);
    const int day = Digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0) return std::nullopt;
    return DayFromDate(year, month, day);
}

std::optional<DayFileName> ParseDayFileName(std::string_view name, std::string_view prefix,
                                            bool allow_zip) {
    // A name shorter than the prefix is no special case: substr returns what there is, and the
    // comparison fails.
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    const int year = Digits(rest, 0, 4);
    const int month = Digits(rest, 4, 2);
    const int mday = Digits(rest, 6, 2);
    if (year < 0 || month < 0 || mday < 0) return std::nullopt;
    const std::optional<int> day = DayFromDate(year, month, mday);
    if (!day) return std::nullopt;
    DayFileName parsed;
    parsed.day = *day;
    // Safe to cut because the three Digits calls succeeded, which proves that eight characters are
    // there.
    rest.remove_prefix(8);
    // With prefix "app", "app20260115-002.log" has "-002.log" left here: index becomes 2 and
    // ".log" remains. A name with "-000" gives index 0, the same as a name without one.
    if (!rest.empty() && rest[0] == '-') {
        parsed.index = Digits(rest, 1, 3);
        if (parsed.index < 0) return std::nullopt;
        rest.remove_prefix(4);
    }
    // The whole remainder must equal the extension, so "20260115.log.tmp" is rejected, as is
    // ".zip" when archives are not allowed.
    if (rest == ".zip" && allow_zip) {
        parsed.zip = true;
    } else if (rest != ".log") {
        return std::nullopt;
    }
    return parsed;
}
