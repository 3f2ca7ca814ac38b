/*
 * Decides for a line which rule colours it or, failing that, which level word it holds. Patterns
 * are compiled once, by Set or SetLoadable, into tests stored in the same order as their rules;
 * Mark then runs those tests in turn and looks for a level only when none matched. MarkColour
 * turns the resulting index or level into a colour, so a mark must be read with the settings it
 * was made under. Plain text is compared byte by byte, folding only A to Z, whatever the locale.
 */
#include "monitor/window_logic/line_marker.h"

namespace monitor {

namespace {

bool IsWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

char FoldAscii(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The level of one word given in upper case ("ERROR"): the word itself or its capitalised
// form ("Error") counts, nothing else.
bool IsLevelWord(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size() || word[0] != upper[0]) return false;
    // The second letter picks the form: "Error" has a small r, so the rest must be small too,
    // while "ERror" is held to capitals and fails at its third letter. LevelOfWord passes only
    // words of four letters or more, so index 1 exists.
    const bool all_upper = IsUpper(word[1]);
    for (size_t i = 1; i < word.size(); ++i) {
        const char wanted = all_upper ? upper[i] : FoldAscii(upper[i]);
        if (word[i] != wanted) return false;
    }
    return true;
}

LineLevel LevelOfWord(std::string_view word) {
    switch (word.size()) {
        case 4:
            return IsLevelWord(word, "WARN") ? LineLevel::kWarning : LineLevel::kNone;
        case 5:
            return IsLevelWord(word, "ERROR") || IsLevelWord(word, "FATAL") ? LineLevel::kError
                                                                            : LineLevel::kNone;
        case 7:
            return IsLevelWord(word, "WARNING") ? LineLevel::kWarning : LineLevel::kNone;
        case 8:
            return IsLevelWord(word, "CRITICAL") ? LineLevel::kError : LineLevel::kNone;
        default:
            return LineLevel::kNone;
    }
}

// `needle` (already folded when not `match_case`) in `line`, A to Z folded when not
// `match_case`.
bool ContainsText(std::string_view line, std::string_view needle, bool match_case) {
    if (match_case) return line.find(needle) != std::string_view::npos;
    // Without this check the unsigned subtraction below would wrap for a line shorter than the
    // needle. The needle is not empty here, since CompilePattern refuses an empty text, so
    // needle[0] exists.
    if (needle.size() > line.size()) return false;
    const size_t last = line.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        if (FoldAscii(line[i]) != needle[0]) continue;
        size_t k = 1;
        while (k < needle.size() && FoldAscii(line[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

std::string Describe(const LinePattern& pattern) {
    return std::string(pattern.regex ? "The regular expression \"" : "The text \"") + pattern.text +
           "\"";
}

}  // namespace

LineLevel FindLevel(std::string_view line) {
    LineLevel found = LineLevel::kNone;
    size_t i = 0;
    while (i < line.size()) {
        if (!IsWordByte(line[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < line.size() && IsWordByte(line[end])) ++end;
        // Level words start with a capital letter; skip the rest without comparing.
        if (IsUpper(line[i])) {
            const LineLevel level = LevelOfWord(line.substr(i, end - i));
            // An error ends the search but a warning does not: "WARN then ERROR" records kWarning
            // at the first word and still returns kError.
            if (level == LineLevel::kError) return level;
            if (level == LineLevel::kWarning) found = level;
        }
        // Jumps past the whole word, so the ERROR inside NOERROR is not tested by itself.
        i = end;
    }
    return found;
}

LineTest CompilePattern(const LinePattern& pattern, const RegexCompiler& regex,
                        std::string& error) {
    error.clear();
    if (pattern.text.empty()) {
        error = pattern.regex ? "The regular expression is empty." : "The text is empty.";
        return {};
    }
    if (pattern.text.find_first_of("\r\n") != std::string::npos) {
        error = Describe(pattern) + " holds a line break; a line never does.";
        return {};
    }
    if (pattern.regex) {
        // Calling an empty std::function would throw, so a missing engine is reported as a message
        // instead.
        if (!regex) {
            error = Describe(pattern) + " cannot be used: no regular expression engine.";
            return {};
        }
        std::string message;
        LineTest test = regex(pattern.text, pattern.match_case, message);
        if (!test) {
            error = Describe(pattern) + " does not compile: " +
                    (message.empty() ? std::string("unknown error") : message);
        }
        return test;
    }
    std::string needle = pattern.text;
    const bool match_case = pattern.match_case;
    if (!match_case) {
        for (char& c : needle) c = FoldAscii(c);
    }
    // The test owns its copy of the text, already folded if need be, so it stays valid after
    // `pattern` is gone and no call folds the needle again.
    return [needle = std::move(needle), match_case](std::string_view line) {
        return ContainsText(line, needle, match_case);
    };
}

std::optional<LineMarker::Refusal> LineMarker::Set(const HighlightSettings& settings,
                                                   const RegexCompiler& regex) {
    // The rules are compiled into a local list first, so returning at a refusal leaves the old
    // settings and tests in place and still paired.
    std::vector<LineTest> tests;
    tests.reserve(settings.rules.size());
    for (size_t i = 0; i < settings.rules.size(); ++i) {
        std::string error;
        LineTest test = CompilePattern(settings.rules[i].pattern, regex, error);
        if (!test) return Refusal{i, error};
        tests.push_back(std::move(test));
    }
    m_settings = settings;
    m_tests = std::move(tests);
    return std::nullopt;
}

std::vector<LineMarker::Refusal> LineMarker::SetLoadable(const HighlightSettings& settings,
                                                         const RegexCompiler& regex) {
    std::vector<Refusal> refused;
    HighlightSettings kept;
    kept.levels = settings.levels;
    std::vector<LineTest> tests;
    for (size_t i = 0; i < settings.rules.size(); ++i) {
        std::string error;
        LineTest test = CompilePattern(settings.rules[i].pattern, regex, error);
        if (!test) {
            // The index counts rules in the settings passed in, not in those kept: when rule 1 of
            // rules 0 to 2 is refused, rule 2 becomes index 1 in Settings().
            refused.push_back({i, error});
            continue;
        }
        kept.rules.push_back(settings.rules[i]);
        tests.push_back(std::move(test));
    }
    m_settings = std::move(kept);
    m_tests = std::move(tests);
    return refused;
}

LineMark LineMarker::Mark(std::string_view line) const {
    LineMark mark;
    for (size_t i = 0; i < m_tests.size(); ++i) {
        if (m_tests[i](line)) {
            mark.rule = static_cast<int>(i);
            // The level stays kNone when a rule matches, even if the line holds ERROR.
            return mark;
        }
    }
    if (m_settings.levels) mark.level = FindLevel(line);
    return mark;
}

std::optional<uint32_t> MarkColour(const LineMark& mark, const HighlightSettings& settings) {
    if (mark.rule >= 0) {
        if (static_cast<size_t>(mark.rule) >= settings.rules.size()) return std::nullopt;
        return settings.rules[static_cast<size_t>(mark.rule)].colour;
    }
    switch (mark.level) {
        case LineLevel::kError:
            return kErrorColour;
        case LineLevel::kWarning:
            return kWarningColour;
        case LineLevel::kNone:
            break;
    }
    return std::nullopt;
}

}  // namespace monitor
