#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What makes a line of a page stand out, and in which colour: the level word it holds (errors
// and warnings) and the user's highlight rules (kept in their file, highlight_rules_file.h;
// the painter keeps the colour readable, readable_colour.h). Qt-free: the
// regular expressions are compiled by an engine that the caller hands in (the window layer
// hands in Qt's), so that the core decides which rule matches without linking one.
namespace monitor {

// The level a line's words give it.
enum class LineLevel : uint8_t { kNone, kWarning, kError };

// kError when `line` holds ERROR, FATAL or CRITICAL as a word, else kWarning for WARN or
// WARNING, else kNone. A level word is written in upper case or capitalised (Error, Warn);
// a word is a run of ASCII letters, digits and "_", so ERRORS, NOERROR and ERROR_CODE hold
// none. Every other byte (punctuation, blanks, any non-ASCII byte) separates words.
LineLevel FindLevel(std::string_view line);

// A compiled test on one line of UTF-8 text: true when the line matches. Must not keep state
// between calls (it is called for many lines in turn).
using LineTest = std::function<bool(std::string_view line)>;

// Compiles `pattern` (UTF-8) as a regular expression that may match anywhere in a line, with
// case when `match_case`. Returns an empty LineTest and sets `error` to the engine's own
// message when the pattern does not compile.
using RegexCompiler =
    std::function<LineTest(const std::string& pattern, bool match_case, std::string& error)>;

// What to look for in a line: a text, found as a substring (without match case A to Z equal
// a to z and every other character is compared as it is, as in the page search), or a regular
// expression found anywhere in the line.
struct LinePattern {
    std::string text;
    bool regex = false;
    bool match_case = false;

    bool operator==(const LinePattern&) const = default;
};

// Compiles `pattern`. An empty LineTest and a message in `error` (naming the pattern and the
// cause) for an empty text, a text that holds a line break, a regular expression without an
// engine (`regex` empty) or one that the engine refuses.
LineTest CompilePattern(const LinePattern& pattern, const RegexCompiler& regex, std::string& error);

// One highlight rule: lines that match `pattern` are drawn in `colour`.
struct HighlightRule {
    LinePattern pattern;
    uint32_t colour = 0;  // 0xRRGGBB

    bool operator==(const HighlightRule&) const = default;
};

// The user's highlight settings, as the rules file holds them.
struct HighlightSettings {
    bool levels = true;                // colour lines by their level word
    std::vector<HighlightRule> rules;  // in order: the first rule that matches decides

    bool operator==(const HighlightSettings&) const = default;
};

// How a line is drawn: the first matching rule's colour, else its level's colour (when levels
// are on), else the page's own colours.
struct LineMark {
    int rule = -1;  // index of the first rule that matches, -1 for none
    LineLevel level = LineLevel::kNone;

    bool operator==(const LineMark&) const = default;
};

// The hues of the two levels (0xRRGGBB); the painter draws the shade that is readable on the
// background behind the line.
inline constexpr uint32_t kErrorColour = 0xdc322f;
inline constexpr uint32_t kWarningColour = 0xb58900;

// The colour (0xRRGGBB) a line with `mark` is drawn in under `settings`: its rule's colour,
// else its level's; nullopt for a line without a mark (it keeps the page's own colours) and
// for a rule index that `settings` does not hold.
std::optional<uint32_t> MarkColour(const LineMark& mark, const HighlightSettings& settings);

// The compiled highlight settings that every page draws with. Window thread only.
class LineMarker {
public:
    // A rule that does not compile: its index in the settings and the message.
    struct Refusal {
        size_t rule = 0;
        std::string message;
    };

    // Compiles every rule of `settings` with `regex`. When one does not compile, returns it
    // and leaves the marker as it was; otherwise the marker uses `settings` from now on.
    std::optional<Refusal> Set(const HighlightSettings& settings, const RegexCompiler& regex);
    // Like Set, but keeps only the rules that compile (settings read from a file that may
    // have been edited by hand). Returns the rules left out, in order.
    std::vector<Refusal> SetLoadable(const HighlightSettings& settings, const RegexCompiler& regex);

    // The mark of `line`.
    LineMark Mark(std::string_view line) const;
    // The colour `line` is drawn in (MarkColour of its mark); nullopt for the page's own.
    std::optional<uint32_t> Colour(std::string_view line) const {
        return MarkColour(Mark(line), m_settings);
    }
    // The settings in use (without the rules that SetLoadable left out).
    const HighlightSettings& Settings() const { return m_settings; }

private:
    HighlightSettings m_settings;
    std::vector<LineTest> m_tests;  // one per rule of m_settings
};

}  // namespace monitor
