#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "monitor/grep/text_scanner.h"

// Finds the lines of a piece of text that match a search, the way grep users know it: a line
// ends at LF (a CR before the LF is not part of the line's text); a text matches anywhere in the
// line, with whole word every occurrence is tried until one has no word character (ASCII letter,
// digit or '_') on either side; without match case A to Z equal a to z. A regular expression is
// the standard library's ECMAScript grammar, searched in each line. A plain text is found by
// the grep engine's own scanner (text_scanner.h), over the whole piece at once.
class LineFinder {
public:
    struct Options {
        bool regex = false;
        bool whole_word = false;
        bool match_case = false;
    };

    LineFinder(std::string_view what, Options options);
    ~LineFinder();
    LineFinder(const LineFinder&) = delete;
    LineFinder& operator=(const LineFinder&) = delete;

    // "" when the search is usable, else why not (a regular expression that does not parse).
    const std::string& Error() const { return m_error; }

    // Calls `hit` with the offsets [begin, end) of each matching line of `text`, in order,
    // `end` at the LF (or at the end of `text` for its last line), CR not removed. `text` is
    // made of whole lines. Stops and returns false as soon as `hit` does.
    bool FindLines(std::string_view text, const std::function<bool(size_t, size_t)>& hit);

    // Whether the single `line` (no LF) matches.
    bool Matches(std::string_view line);
    // Where the first match of the single `line` (no LF) lies, in bytes; false for none.
    bool Locate(std::string_view line, size_t& begin, size_t& length);

private:
    bool MatchesAt(std::string_view hay, size_t at) const;
    bool FindPlainFrom(std::string_view hay, size_t from, size_t line_end, size_t& found) const;

    Options m_options;
    std::string m_error;
    std::unique_ptr<std::regex> m_regex;
    std::optional<grepsearch::TextScanner> m_scanner;  // the plain text search (not a regex)
};
