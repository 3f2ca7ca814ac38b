#include "monitor/grep/line_finder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool IsWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// A to Z to lower case, eight bytes at a time: per byte, the high bit of (b & 0x7F) + k tells
// whether b reaches the bound that k stands for; bytes of 0x80 and above are left alone.
void FoldInto(std::string_view text, std::string& out) {
    out.resize(text.size());
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    constexpr uint64_t kFromA = 0x0101010101010101ULL * (0x80 - 'A');
    constexpr uint64_t kBeyondZ = 0x0101010101010101ULL * (0x80 - 'Z' - 1);
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t v;
        std::memcpy(&v, text.data() + i, 8);
        const uint64_t low = v & kLow7;
        const uint64_t upper = (low + kFromA) & ~(low + kBeyondZ) & ~v & kHigh;
        v |= upper >> 2;
        std::memcpy(out.data() + i, &v, 8);
    }
    for (; i < text.size(); ++i) out[i] = FoldAscii(text[i]);
}

std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

LineFinder::LineFinder(std::string_view what, Options options) : m_options(options) {
    if (options.regex) {
        std::string pattern(what);
        if (options.whole_word) pattern = "\\b(?:" + pattern + ")\\b";
        auto flags = std::regex::ECMAScript | std::regex::optimize;
        if (!options.match_case) flags |= std::regex::icase;
        try {
            m_regex = std::make_unique<std::regex>(pattern, flags);
        } catch (const std::regex_error& e) {
            m_error = "bad regular expression '" + std::string(what) + "': " + e.what();
        }
        return;
    }
    m_what.assign(what);
    if (!options.match_case)
        std::transform(m_what.begin(), m_what.end(), m_what.begin(), FoldAscii);
    if (m_what.empty()) m_error = "empty search text";
    if (m_what.find('\n') != std::string::npos) m_error = "the search text holds a line end";
}

LineFinder::~LineFinder() = default;

bool LineFinder::MatchesAt(std::string_view hay, size_t at) const {
    if (!m_options.whole_word) return true;
    const size_t end = at + m_what.size();
    if (at > 0 && IsWordByte(static_cast<unsigned char>(hay[at - 1]))) return false;
    return end >= hay.size() || !IsWordByte(static_cast<unsigned char>(hay[end]));
}

bool LineFinder::FindPlainFrom(std::string_view hay, size_t from, size_t line_end,
                               size_t& found) const {
    while (from < line_end) {
        const void* at = ::memmem(hay.data() + from, line_end - from, m_what.data(), m_what.size());
        if (at == nullptr) return false;
        const size_t pos = static_cast<size_t>(static_cast<const char*>(at) - hay.data());
        if (MatchesAt(hay, pos)) {
            found = pos;
            return true;
        }
        from = pos + 1;
    }
    return false;
}

bool LineFinder::FindLines(std::string_view text, const std::function<bool(size_t, size_t)>& hit) {
    if (!m_error.empty()) return true;
    if (m_regex) {
        size_t begin = 0;
        while (begin < text.size() || begin == 0) {
            const char* lf = static_cast<const char*>(
                std::memchr(text.data() + begin, '\n', text.size() - begin));
            const size_t end = lf ? static_cast<size_t>(lf - text.data()) : text.size();
            const std::string_view line = WithoutCr(text.substr(begin, end - begin));
            if (std::regex_search(line.begin(), line.end(), *m_regex) && !hit(begin, end)) {
                return false;
            }
            if (!lf) break;
            begin = end + 1;
        }
        return true;
    }
    std::string_view hay = text;
    if (!m_options.match_case) {
        FoldInto(text, m_folded);
        hay = m_folded;
    }
    size_t from = 0;
    size_t found = 0;
    while (from < hay.size() && FindPlainFrom(hay, from, hay.size(), found)) {
        const char* lf =
            static_cast<const char*>(std::memchr(hay.data() + found, '\n', hay.size() - found));
        const size_t end = lf ? static_cast<size_t>(lf - hay.data()) : hay.size();
        // The hit counts only when it lies in the line's text: a CR before the LF is not part
        // of it (a search text ending in CR would else match every line).
        const size_t text_end = (end > 0 && hay[end - 1] == '\r') ? end - 1 : end;
        if (found + m_what.size() > text_end) {
            // Only with whole word: look further in the same line.
            size_t again = 0;
            if (!FindPlainFrom(hay.substr(0, text_end), found + 1, text_end, again)) {
                from = end + 1;
                continue;
            }
        }
        const void* nl = found == 0 ? nullptr : ::memrchr(hay.data(), '\n', found);
        const size_t begin =
            nl ? static_cast<size_t>(static_cast<const char*>(nl) - hay.data()) + 1 : 0;
        if (!hit(begin, end)) return false;
        from = end + 1;
    }
    return true;
}

bool LineFinder::Matches(std::string_view line) {
    bool matched = false;
    FindLines(line, [&matched](size_t, size_t) {
        matched = true;
        return false;
    });
    return matched;
}

bool LineFinder::Locate(std::string_view line, size_t& begin, size_t& length) {
    line = WithoutCr(line);
    if (!m_error.empty()) return false;
    if (m_regex) {
        std::match_results<std::string_view::const_iterator> match;
        if (!std::regex_search(line.begin(), line.end(), match, *m_regex)) return false;
        begin = static_cast<size_t>(match.position(0));
        length = static_cast<size_t>(match.length(0));
        return true;
    }
    std::string_view hay = line;
    if (!m_options.match_case) {
        FoldInto(line, m_folded);
        hay = m_folded;
    }
    if (!FindPlainFrom(hay, 0, hay.size(), begin)) return false;
    length = m_what.size();
    return true;
}
