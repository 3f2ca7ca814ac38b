#include "utility/string_util.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace UtilsLib {

namespace {

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

unsigned char FoldAsciiUpper(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it does not start
// with one. Overlong forms, surrogates and code points above U+10FFFF are invalid.
size_t ValidSequenceLength(std::string_view bytes) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (b0 < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80;  // bounds of the second byte, narrower for some lead bytes
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;   // overlong
        if (b0 == 0xED) high = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;   // overlong
        if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b1 < low || b1 > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return length;
}

// Length of the invalid sequence at the start of `bytes` that becomes one U+FFFD: the longest
// prefix that could still begin a valid sequence (at least one byte). This is the usual
// "maximal subpart" rule, so a truncated character costs one replacement, not one per byte.
size_t InvalidSequenceLength(std::string_view bytes) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    size_t i = 1;
    for (; i < length && i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) break;
    }
    return i;
}

}  // namespace

void CStringUtil::CSortArray::Sort() {
    // A stable sort with the same comparison yields exactly the order that repeated passes of
    // neighbour swaps (swapping only when the first is greater) end with.
    std::stable_sort(begin(), end(), [](const std::string& a, const std::string& b) {
        return CompareNoCase(a, b) < 0;
    });
}

int CStringUtil::FindNthSeparator(std::string_view text, std::string_view separator, int n) {
    if (separator.empty() || n < 1) return -1;
    size_t from = 0;
    for (int found = 0;;) {
        const size_t pos = text.find(separator, from);
        if (pos == std::string_view::npos || pos > static_cast<size_t>(INT_MAX)) return -1;
        if (++found == n) return static_cast<int>(pos);
        from = pos + separator.size();
    }
}

std::string CStringUtil::GetField(std::string_view text, std::string_view separator, int n) {
    if (text.empty() || n < 1) return {};
    size_t start = 0;
    if (n >= 2) {
        const int before = FindNthSeparator(text, separator, n - 1);
        if (before < 0) return {};
        start = static_cast<size_t>(before) + separator.size();
    }
    const size_t end = separator.empty() ? std::string_view::npos : text.find(separator, start);
    return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string CStringUtil::GetFieldByComma(std::string_view text, int n) {
    return GetField(text, ",", n);
}

std::string CStringUtil::GetFieldByEqual(std::string_view text, int n) {
    return GetField(text, "=", n);
}

std::string CStringUtil::GetFieldByColon(std::string_view text, int n) {
    return GetField(text, ":", n);
}

std::string CStringUtil::GetSecondDotField(std::string_view text) { return GetField(text, ".", 2); }

std::string CStringUtil::Join(const std::vector<std::string>& strings, std::string_view separator) {
    size_t total = 0;
    for (const auto& s : strings) total += s.size() + separator.size();
    std::string joined;
    joined.reserve(total);
    for (const auto& s : strings) {
        joined += s;
        joined += separator;
    }
    return joined;
}

void CStringUtil::SplitLines(std::string_view text, std::vector<std::string>& lines) {
    lines.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.emplace_back(text.substr(start));
}

std::string CStringUtil::Trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsAsciiSpace(text[begin])) ++begin;
    while (end > begin && IsAsciiSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

int CStringUtil::StringToInt(std::string_view text) {
    const std::string trimmed = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) {
        negative = trimmed[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the int range, so that any number of
    // digits saturates instead of overflowing.
    int64_t value = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    for (; i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9'; ++i) {
        value = std::min<int64_t>(value * 10 + (trimmed[i] - '0'), limit);
    }
    return static_cast<int>(negative ? -value : value);
}

std::string CStringUtil::IntToString(int n) { return std::to_string(n); }

std::string CStringUtil::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string result;
    if (needed < 0) {
        va_end(again);
        return result;
    }
    if (static_cast<size_t>(needed) < sizeof small) {
        result.assign(small, static_cast<size_t>(needed));
    } else {
        result.resize(static_cast<size_t>(needed));
        std::vsnprintf(result.data(), result.size() + 1, format, again);
    }
    va_end(again);
    return result;
}

std::string CStringUtil::GetDateText(std::time_t time) {
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return {};
    return Format("%d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string CStringUtil::ToValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const std::string_view rest = bytes.substr(i);
        if (const size_t n = ValidSequenceLength(rest)) {
            out.append(rest.data(), n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += InvalidSequenceLength(rest);
        }
    }
    return out;
}

bool CStringUtil::IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // ASCII runs are by far the most common: skip them eight bytes at a time while no byte
        // has its high bit set, then byte by byte up to the next sequence.
        while (bytes.size() - i >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof(word));
            if ((word & 0x8080808080808080u) != 0) break;
            i += 8;
        }
        if (i == bytes.size()) break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = ValidSequenceLength(bytes.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

size_t CStringUtil::CodePointCount(std::string_view text) {
    size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string_view CStringUtil::Utf8Prefix(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t taken = 0; taken < count && i < text.size(); ++taken) {
        ++i;  // the lead byte (or a stray byte, counted as one)
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

int CStringUtil::CompareNoCase(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const int ca = FoldAsciiUpper(static_cast<unsigned char>(a[i]));
        const int cb = FoldAsciiUpper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace UtilsLib
