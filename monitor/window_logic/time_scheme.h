#pragma once

#include <string>
#include <string_view>

// The time scheme under the pages: the time stamp at the start of a line, and the time between
// two of them, as the window shows it. Qt-free, so that it is tested without a display.
namespace monitor {

// The 12-character time text of a stamped line: the characters 2 to 13 of a line whose first
// character is "[" and fourteenth "]" (or "{" and "}"); empty for any other line. Characters
// are code points.
std::string ParseLineTime(std::string_view line);

// The time from `start` to `end` (two time texts hh:mm:ss.mmm), as shown by the time scheme.
struct Elapsed {
    std::string time;     // optional "-", then "%02d:%02d:%02d.%03d"
    std::string seconds;  // optional "-", whole seconds, ".", three digits, "[sec] "
};
// Negative when `end` is earlier than `start` in the day; midnight plays no part. Fields are
// read leniently (a field without digits counts 0) and never overflow.
Elapsed ComputeElapsed(std::string_view start, std::string_view end);

}  // namespace monitor
