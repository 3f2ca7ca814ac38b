/*
 * Checks how a log line gets its highlight: FindLevel reads a severity word out of the text,
 * CompilePattern turns a user's text into a line test or an error message, and LineMarker asks its
 * rules in order before it falls back on the level. Tables of cases run through loops whose
 * failure output shows the line or text concerned. No regular expression engine takes part: the
 * compiler argument is empty or a lambda that refuses, so only plain texts compile here. A marker
 * is given its settings by Set or SetLoadable before Mark and Colour are asked.
 */
#include "monitor/window_logic/line_marker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace monitor {
namespace {

// A level word counts only when it stands free on both sides. Digits and the underscore belong to
// a word, so FATAL2 and ERROR_CODE=5 give no level, while the hyphens in x-WARN-y separate. Bytes
// above 0x7F separate too, so a WARN between two accented letters is still a warning.
TEST(FindLevelTest, LevelWordsAsWordsInUpperOrCapitalisedCase) {
    struct Case {
        const char* line;
        LineLevel level;
    };
    static const Case kCases[] = {
        {"ERROR: disk full", LineLevel::kError},
        {"[12:00:00.000]:Error opening file", LineLevel::kError},
        {"x FATAL", LineLevel::kError},
        {"Fatal", LineLevel::kError},
        {"CRITICAL section left", LineLevel::kError},
        {"(Critical)", LineLevel::kError},
        {"WARN low memory", LineLevel::kWarning},
        {"Warning, retrying", LineLevel::kWarning},
        {"<WARNING>", LineLevel::kWarning},
        {"level=Warn", LineLevel::kWarning},
        // Not as users write a level: lower case or mixed case.
        {"error in line 3", LineLevel::kNone},
        {"eRROR", LineLevel::kNone},
        {"ERRor", LineLevel::kNone},
        {"warning", LineLevel::kNone},
        // Inside another word.
        {"ERRORS were counted", LineLevel::kNone},
        {"NOERROR", LineLevel::kNone},
        {"ERROR_CODE=5", LineLevel::kNone},
        {"Errors", LineLevel::kNone},
        {"WARNED", LineLevel::kNone},
        {"FATAL2", LineLevel::kNone},
        {"Forewarning", LineLevel::kNone},
        // Separators: punctuation, blanks, non-ASCII bytes, the line's ends.
        {"ERROR", LineLevel::kError},
        {"x-WARN-y", LineLevel::kWarning},
        {"\xc3\xa9WARN\xc3\xa9", LineLevel::kWarning},
        {"a\tERROR\t", LineLevel::kError},
        // The more severe level wins, wherever it stands.
        {"WARN then ERROR", LineLevel::kError},
        {"FATAL after WARNING", LineLevel::kError},
        {"", LineLevel::kNone},
        {"E", LineLevel::kNone},
        {"Info: all well", LineLevel::kNone},
    };
    for (const Case& c : kCases) EXPECT_EQ(FindLevel(c.line), c.level) << c.line;
}

TEST(CompilePatternTest, TextsMatchAsSubstringsWithOrWithoutCase) {
    struct Case {
        const char* text;
        bool match_case;
        const char* line;
        bool hit;
    };
    static const Case kCases[] = {
        {"disk", false, "Disk full", true},
        {"DISK", false, "the disk is full", true},
        {"disk", true, "Disk full", false},
        {"Disk", true, "Disk full", true},
        {"full", false, "ful", false},
        {"a.c", false, "abc", false},  // a text, not an expression
        {"a.c", false, "xa.cx", true},
        // Letters beyond A to Z are compared as they are, as in the page search.
        {"\xc3\xa9t\xc3\xa9", false, "\xc3\x89T\xc3\x89", false},
        {"\xc3\xa9t\xc3\xa9", false, "\xc3\xa9T\xc3\xa9", true},
        {" x ", false, "a X b", true},
        {"ab", false, "aab", true},
    };
    for (const Case& c : kCases) {
        std::string error;
        // The middle field tells a regular expression from a plain text. With false there the
        // empty compiler argument is enough.
        const LineTest test = CompilePattern({c.text, false, c.match_case}, {}, error);
        // A refused pattern gives a test that converts to false, so the loop must stop here rather
        // than call it.
        ASSERT_TRUE(test) << c.text << ": " << error;
        EXPECT_EQ(test(c.line), c.hit) << c.text << " in " << c.line;
    }
}

// A refusal shows in two places: the returned test is false and the error holds a whole sentence
// for the user. The empty pattern is noticed before the absent engine, so an empty expression is
// reported as empty and not as lacking an engine.
TEST(CompilePatternTest, RefusesWhatCannotMatchALine) {
    struct Case {
        LinePattern pattern;
        const char* message;
    };
    const Case cases[] = {
        {{"", false, false}, "The text is empty."},
        {{"", true, false}, "The regular expression is empty."},
        {{"a\nb", false, false}, "The text \"a\nb\" holds a line break; a line never does."},
        {{"x", true, false},
         "The regular expression \"x\" cannot be used: no regular expression engine."},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(CompilePattern(c.pattern, {}, error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
    // An engine's refusal names the expression and carries the engine's message.
    const RegexCompiler refuses = [](const std::string&, bool, std::string& error) {
        // The lambda refuses in the way CompilePattern expects of an engine: it fills in the
        // message and returns an empty test.
        error = "missing closing parenthesis at offset 3";
        return LineTest();
    };
    std::string error;
    // The engine's message ends the sentence just as it came, with no full stop added.
    EXPECT_FALSE(CompilePattern({"(ab", true, false}, refuses, error));
    EXPECT_EQ(error,
              "The regular expression \"(ab\" does not compile: missing closing parenthesis "
              "at offset 3");
}

// Makes a plain text rule, which needs no compiler. Case is ignored unless asked for, so a "disk"
// rule also marks "DISK".
HighlightRule TextRule(const char* text, uint32_t colour, bool match_case = false) {
    return {{text, false, match_case}, colour};
}

TEST(LineMarkerTest, FirstMatchingRuleDecidesThenTheLevel) {
    LineMarker marker;
    HighlightSettings settings;
    settings.rules = {TextRule("disk", 0x111111), TextRule("full", 0x222222),
                      TextRule("Timeout", 0x333333, true)};
    // Set returns a refusal or nothing, so false means that the settings were accepted.
    ASSERT_FALSE(marker.Set(settings, {}));
    struct Case {
        const char* line;
        // The mark's first value is the index of the deciding rule, or -1 when none matched. A
        // level is given only with -1, so "ERROR: tank full" yields rule 1 and kNone.
        LineMark mark;
    };
    static const Case kCases[] = {
        {"disk full", {0, LineLevel::kNone}},  // both match: the first decides
        {"tank full", {1, LineLevel::kNone}},
        {"ERROR: tank full", {1, LineLevel::kNone}},  // a rule beats the level
        {"ERROR: timeout", {-1, LineLevel::kError}},  // the third rule keeps case
        {"Timeout", {2, LineLevel::kNone}},
        {"WARN", {-1, LineLevel::kWarning}},
        {"nothing", {-1, LineLevel::kNone}},
    };
    for (const Case& c : kCases) EXPECT_EQ(marker.Mark(c.line), c.mark) << c.line;

    // With the levels switched off, a line that no rule matches gets the default mark even if it
    // holds ERROR, while the rules go on working.
    settings.levels = false;
    ASSERT_FALSE(marker.Set(settings, {}));
    EXPECT_EQ(marker.Mark("ERROR: timeout"), LineMark{});
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(marker.Mark("DISK"), (LineMark{0, LineLevel::kNone}));
}

// The colour a page draws a line in: its rule's, else its level's, else none (the page's own).
TEST(LineMarkerTest, ColourComesFromTheRuleElseTheLevel) {
    LineMarker marker;
    HighlightSettings settings;
    // The second rule keeps case: "ERROR here" takes its black, while "Error here" passes it by
    // and gets the level's colour.
    settings.rules = {TextRule("disk", 0x111111), TextRule("ERROR", 0x000000, true)};
    ASSERT_FALSE(marker.Set(settings, {}));
    struct Case {
        const char* line;
        std::optional<uint32_t> colour;
    };
    // The second rule's black is a colour like any other, not the absence of one.
    static const Case kCases[] = {
        {"disk full", 0x111111u}, {"ERROR here", 0x000000u},   {"Error here", kErrorColour},
        {"WARN disk", 0x111111u}, {"Warning", kWarningColour}, {"plain", std::nullopt},
    };
    for (const Case& c : kCases) EXPECT_EQ(marker.Colour(c.line), c.colour) << c.line;
    // The mark and the settings are passed separately and may disagree. Index 2 lies past the two
    // rules, and the answer has to be no colour.
    EXPECT_EQ(MarkColour({2, LineLevel::kNone}, settings), std::nullopt) << "no such rule";
    EXPECT_EQ(MarkColour({-1, LineLevel::kError}, HighlightSettings{}), kErrorColour);
}

TEST(LineMarkerTest, RefusedRuleLeavesTheMarkerAsItWasLoadingKeepsTheRest) {
    LineMarker marker;
    HighlightSettings good;
    good.rules = {TextRule("a", 1)};
    ASSERT_FALSE(marker.Set(good, {}));

    HighlightSettings bad;
    // The levels differ from the good settings as well, so the comparison after the refusal shows
    // that neither the rules nor this switch got in.
    bad.levels = false;
    // Rules 1 and 2 are both unusable, one for its empty text and one for want of an engine,
    // between two that load.
    bad.rules = {TextRule("b", 2), TextRule("", 3), {{"c+", true, false}, 4}, TextRule("d", 5)};
    // Set reports one refusal, the earliest: index 1, counted from 0, although rule 2 would be
    // refused too.
    const auto refusal = marker.Set(bad, {});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->rule, 1u);
    EXPECT_EQ(refusal->message, "The text is empty.");
    EXPECT_EQ(marker.Settings(), good);
    EXPECT_EQ(marker.Mark("a"), (LineMark{0, LineLevel::kNone}));

    // SetLoadable takes over the levels switch and the rules that compile. Its refusals count in
    // the list passed in, here 1 and 2, but marks count in the list kept: "d" stood at index 3 and
    // now marks as 1.
    const std::vector<LineMarker::Refusal> dropped = marker.SetLoadable(bad, {});
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].rule, 1u);
    EXPECT_EQ(dropped[1].rule, 2u);
    EXPECT_FALSE(marker.Settings().levels);
    EXPECT_EQ(marker.Settings().rules, (std::vector<HighlightRule>{bad.rules[0], bad.rules[3]}));
    EXPECT_EQ(marker.Mark("d"), (LineMark{1, LineLevel::kNone}));
    EXPECT_EQ(marker.Mark("ERROR"), LineMark{});
}

}  // namespace
}  // namespace monitor
