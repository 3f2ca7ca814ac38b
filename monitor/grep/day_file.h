#pragma once

#include <optional>
#include <string>
#include <string_view>

// Days and the names of a channel's daily log files. A day is a count of days since
// 1970-01-01 in the proleptic Gregorian calendar (the date alone, no time zone).
//
// A channel writes prefix + "YYYYMMDD" [+ "-NNN"] + ".log" into its folder, and the archiver
// packs such a file into the same name with ".zip" (its entry keeps the ".log" name).

// The day of a date written "YYYY-MM-DD"; nullopt when the text is not exactly that or names
// no date of the calendar (2026-02-30).
std::optional<int> ParseIsoDay(std::string_view text);

// The day of year, month and day of month; nullopt for a date that does not exist.
std::optional<int> DayFromDate(int year, int month, int day);

// "YYYY-MM-DD" of a day.
std::string FormatIsoDay(int day);

// What the name of a channel's daily file says.
struct DayFileName {
    int day = 0;    // the date in the name
    int index = 0;  // the split index ("-001" is 1); 0 for a name without one
    bool zip = false;
};

// Reads `name` (no folder) as one of the daily files of the channel with `prefix`: the prefix
// exactly, eight digits of a real date, optionally '-' and three digits, then ".log", or
// ".zip" when `allow_zip`. nullopt for any other name.
std::optional<DayFileName> ParseDayFileName(std::string_view name, std::string_view prefix,
                                            bool allow_zip);
