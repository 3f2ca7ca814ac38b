#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace UtilsLib {

// Text helpers over UTF-8 std::string. Positions and lengths are byte offsets; operations
// that count characters (Utf8Prefix, CodePointCount) count Unicode code points.
class CStringUtil {
public:
    // A string array whose Sort() is a stable ascending sort that ignores the case of A to Z
    // only (bytes compared one by one after mapping 'A'..'Z' to 'a'..'z').
    class CSortArray : public std::vector<std::string> {
    public:
        using std::vector<std::string>::vector;
        // Takes over the strings of a plain vector.
        explicit CSortArray(std::vector<std::string> strings)
            : std::vector<std::string>(std::move(strings)) {}
        void Sort();
    };

    // The byte position of the n-th (from 1) non-overlapping occurrence of `separator`
    // in `text`; -1 when there are fewer than n, or `separator` is empty, or n < 1.
    static int FindNthSeparator(std::string_view text, std::string_view separator, int n);

    // The n-th field (from 1) of `text` cut at `separator`; empty when text is empty, n < 1,
    // or there are fewer than n - 1 separators. The last field runs to the end of the text.
    static std::string GetField(std::string_view text, std::string_view separator, int n);
    static std::string GetFieldByComma(std::string_view text, int n);
    static std::string GetFieldByEqual(std::string_view text, int n);
    static std::string GetFieldByColon(std::string_view text, int n);
    // Field 2 of the text cut at "." (for 12:34:56.789 it is 789).
    static std::string GetSecondDotField(std::string_view text);

    // Every string followed by `separator`, the last one included; empty for no strings.
    static std::string Join(const std::vector<std::string>& strings, std::string_view separator);

    // Replaces `lines` by the lines of `text`: CR LF, lone CR and lone LF all end a line.
    // The piece after the last line end is kept even when empty, so "" gives one empty line.
    static void SplitLines(std::string_view text, std::vector<std::string>& lines);

    // Copy without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
    static std::string Trim(std::string_view text);

    // Trim, then an optional sign and decimal digits up to the first other character;
    // 0 when there are none. Values beyond the int range saturate at INT_MIN / INT_MAX.
    static int StringToInt(std::string_view text);

    static std::string IntToString(int n);

    // printf-style formatting into a new string.
    [[gnu::format(printf, 1, 2)]] static std::string Format(const char* format, ...);

    // The local calendar date of `time` as "%d%02d%02d" (20240307).
    static std::string GetDateText(std::time_t time);

    // `bytes` as valid UTF-8: valid sequences are kept, each invalid sequence becomes U+FFFD.
    static std::string ToValidUtf8(std::string_view bytes);
    // True when `bytes` is valid UTF-8 (no change by ToValidUtf8).
    static bool IsValidUtf8(std::string_view bytes);
    // Number of code points in valid UTF-8 `text` (continuation bytes are not counted).
    static size_t CodePointCount(std::string_view text);
    // The first `count` code points of UTF-8 `text` (the whole text when it is shorter).
    static std::string_view Utf8Prefix(std::string_view text, size_t count);

    // Compares like the C library's case-insensitive compare in the "C" locale: bytes one by
    // one after mapping A to Z to a to z. Negative, 0 or positive.
    static int CompareNoCase(std::string_view a, std::string_view b);
};

}  // namespace UtilsLib
