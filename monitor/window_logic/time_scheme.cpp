/*
 * Cuts the time stamp off the front of a line and subtracts one stamp from another. Both times are
 * split into number fields, ordered by their totals, and subtracted field by field with borrowing,
 * the sign being kept apart. The elapsed text made from that is then split again to give the
 * figure in whole seconds.
 */
#include "monitor/window_logic/time_scheme.h"

#include <cstdint>

#include "utility/string_util.h"

namespace monitor {

using UtilsLib::CStringUtil;

std::string ParseLineTime(std::string_view line) {
    const std::string_view head = CStringUtil::Utf8Prefix(line, 14);
    // A shorter line has no closing bracket in place; leaving here also keeps front() and back()
    // off an empty text.
    if (CStringUtil::CodePointCount(head) < 14) return {};
    const char first = head.front();
    const char last = head.back();  // ASCII, so the last code point is one byte
    if ((first == '[' && last == ']') || (first == '{' && last == '}')) {
        return std::string(head.substr(1, head.size() - 2));
    }
    return {};
}

namespace {

// The fields of a time text hh:mm:ss.mmm, read as leniently as the texts are shown.
struct TimeFields {
    int64_t hours = 0;
    int64_t minutes = 0;
    int64_t seconds = 0;
    int64_t millis = 0;

    int64_t Total() const { return hours * 3600000 + minutes * 60000 + seconds * 1000 + millis; }
};

TimeFields ReadTime(std::string_view text) {
    TimeFields t;
    t.hours = CStringUtil::StringToInt(CStringUtil::GetFieldByColon(text, 1));
    t.minutes = CStringUtil::StringToInt(CStringUtil::GetFieldByColon(text, 2));
    const std::string third = CStringUtil::GetFieldByColon(text, 3);
    // The third colon field still carries the milliseconds, as in "07.042", so only its first two
    // characters are the seconds.
    t.seconds = CStringUtil::StringToInt(CStringUtil::Utf8Prefix(third, 2));
    t.millis = CStringUtil::StringToInt(CStringUtil::GetSecondDotField(text));
    return t;
}

}  // namespace

Elapsed ComputeElapsed(std::string_view start, std::string_view end) {
    const TimeFields s = ReadTime(start);
    const TimeFields e = ReadTime(end);
    const bool negative = e.Total() < s.Total();
    // Subtracting the smaller time from the larger keeps the borrowing below in one direction;
    // `sign` records the swap.
    TimeFields later = negative ? s : e;
    const TimeFields& earlier = negative ? e : s;
    // From 10:00:00.500 to 10:00:02.250, 250 is below 500, so it becomes 1250 and the seconds drop
    // to 1, giving 00:00:01.750.
    if (later.millis < earlier.millis) {
        later.millis += 1000;
        later.seconds -= 1;
    }
    // A borrow above may have left -1 here, which then borrows from the minutes in turn; hence the
    // order from the smallest field up.
    if (later.seconds < earlier.seconds) {
        later.seconds += 60;
        later.minutes -= 1;
    }
    if (later.minutes < earlier.minutes) {
        later.minutes += 60;
        later.hours -= 1;
    }
    const char* sign = negative ? "-" : "";
    Elapsed result;
    const std::string elapsed = CStringUtil::Format(
        "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(later.hours - earlier.hours),
        static_cast<long long>(later.minutes - earlier.minutes),
        static_cast<long long>(later.seconds - earlier.seconds),
        static_cast<long long>(later.millis - earlier.millis));
    result.time = sign + elapsed;
    // The seconds are read back from the elapsed text, as it is shown.
    const TimeFields shown = ReadTime(elapsed);
    // `elapsed` has no sign, so 23:59:58 gives 86398 and the sign is put in front afterwards.
    const int64_t whole = shown.hours * 3600 + shown.minutes * 60 + shown.seconds;
    result.seconds = CStringUtil::Format("%s%lld.%s[sec] ", sign, static_cast<long long>(whole),
                                         CStringUtil::GetSecondDotField(elapsed).c_str());
    return result;
}

}  // namespace monitor
