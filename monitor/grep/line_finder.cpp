/*
 * Searches a block of text for one pattern, given either as a regular expression or as plain text.
 * The constructor prepares a regex or a scanner, or records why it could not, and the searches
 * test that error before touching either. The regex path splits the text into lines and tries each
 * one. The plain path scans the whole block and works out a line's bounds only around an
 * occurrence, so lines without one are never cut out.
 */
#include "monitor/grep/line_finder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Bytes of non-ASCII characters are not in the set, so they separate words; '_' joins them, so
// "my_error" has no whole word "error".
bool IsWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

LineFinder::LineFinder(std::string_view what, Options options) : m_options(options) {
    if (options.regex) {
        std::string pattern(what);
        // The group keeps an alternation together: "a|b" without it would become "\ba|b\b", with
        // one boundary check on each side only.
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
    m_scanner.emplace(what, options.match_case);
    const std::string& text = m_scanner->Text();
    if (text.empty()) m_error = "empty search text";
    // The plain search runs over many lines at once and takes an occurrence to lie within one
    // line, which a line end inside it would break.
    if (text.find('\n') != std::string::npos) m_error = "the search text holds a line end";
}

LineFinder::~LineFinder() = default;

bool LineFinder::MatchesAt(std::string_view hay, size_t at) const {
    if (!m_options.whole_word) return true;
    const size_t end = at + m_scanner->Size();
    if (at > 0 && IsWordByte(static_cast<unsigned char>(hay[at - 1]))) return false;
    return end >= hay.size() || !IsWordByte(static_cast<unsigned char>(hay[end]));
}

bool LineFinder::FindPlainFrom(std::string_view hay, size_t from, size_t line_end,
                               size_t& found) const {
    while (from < line_end) {
        const size_t pos = m_scanner->Find(hay.data(), from, line_end);
        if (pos == grepsearch::kNotFound) return false;
        if (MatchesAt(hay, pos)) {
            found = pos;
            return true;
        }
        // Steps one byte, not the whole length, so overlapping occurrences are tried too. For
        // whole word "error" in "errors error", the one at 0 is refused for the 's', then the one
        // at 7 ends the text and counts.
        from = pos + 1;
    }
    return false;
}

bool LineFinder::FindLines(std::string_view text, const std::function<bool(size_t, size_t)>& hit) {
    // True means only that `hit` did not stop the search, so an unusable search looks like one
    // without matches; Error() tells them apart.
    if (!m_error.empty()) return true;
    if (m_regex) {
        size_t begin = 0;
        // `begin == 0` lets an empty text be tried once as an empty line, while a final LF starts
        // no further line.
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
    // The scanner folds case itself, and folding changes no word byte or line end, so the
    // text is searched as it is.
    const std::string_view hay = text;
    size_t from = 0;
    size_t found = 0;
    while (from < hay.size() && FindPlainFrom(hay, from, hay.size(), found)) {
        const char* lf =
            static_cast<const char*>(std::memchr(hay.data() + found, '\n', hay.size() - found));
        const size_t end = lf ? static_cast<size_t>(lf - hay.data()) : hay.size();
        // The hit counts only when it lies in the line's text: a CR before the LF is not part
        // of it (a search text ending in CR would else match every line).
        const size_t text_end = (end > 0 && hay[end - 1] == '\r') ? end - 1 : end;
        if (found + m_scanner->Size() > text_end) {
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
        // Going on after the line's end reports a line once, however many occurrences it has. In
        // "ok\nan error\r\n", "error" is found at 6, the line is [3, 12) and the search resumes at
        // 13.
        from = end + 1;
    }
    return true;
}

bool LineFinder::Matches(std::string_view line) {
    bool matched = false;
    FindLines(line, [&matched](size_t, size_t) {
        matched = true;
        // One match is enough, so the search stops there; its return value is then false and is
        // not used.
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
    // `begin` is written only on a match, and counts from the start of the line.
    if (!FindPlainFrom(line, 0, line.size(), begin)) return false;
    length = m_scanner->Size();
    return true;
}
