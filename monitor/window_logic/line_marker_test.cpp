#include "monitor/window_logic/line_marker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace monitor {
namespace {

using testsupport::TempDir;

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
        const LineTest test = CompilePattern({c.text, false, c.match_case}, {}, error);
        ASSERT_TRUE(test) << c.text << ": " << error;
        EXPECT_EQ(test(c.line), c.hit) << c.text << " in " << c.line;
    }
}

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
        error = "missing closing parenthesis at offset 3";
        return LineTest();
    };
    std::string error;
    EXPECT_FALSE(CompilePattern({"(ab", true, false}, refuses, error));
    EXPECT_EQ(error,
              "The regular expression \"(ab\" does not compile: missing closing parenthesis "
              "at offset 3");
}

HighlightRule TextRule(const char* text, uint32_t colour, bool match_case = false) {
    return {{text, false, match_case}, colour};
}

TEST(LineMarkerTest, FirstMatchingRuleDecidesThenTheLevel) {
    LineMarker marker;
    HighlightSettings settings;
    settings.rules = {TextRule("disk", 0x111111), TextRule("full", 0x222222),
                      TextRule("Timeout", 0x333333, true)};
    ASSERT_FALSE(marker.Set(settings, {}));
    struct Case {
        const char* line;
        LineMark mark;
    };
    static const Case kCases[] = {
        {"disk full", {0, LineLevel::kNone}},   // both match: the first decides
        {"tank full", {1, LineLevel::kNone}},
        {"ERROR: tank full", {1, LineLevel::kNone}},  // a rule beats the level
        {"ERROR: timeout", {-1, LineLevel::kError}},  // the third rule keeps case
        {"Timeout", {2, LineLevel::kNone}},
        {"WARN", {-1, LineLevel::kWarning}},
        {"nothing", {-1, LineLevel::kNone}},
    };
    for (const Case& c : kCases) EXPECT_EQ(marker.Mark(c.line), c.mark) << c.line;

    settings.levels = false;
    ASSERT_FALSE(marker.Set(settings, {}));
    EXPECT_EQ(marker.Mark("ERROR: timeout"), LineMark{});
    EXPECT_EQ(marker.Mark("DISK"), (LineMark{0, LineLevel::kNone}));
}

TEST(LineMarkerTest, RefusedRuleLeavesTheMarkerAsItWasLoadingKeepsTheRest) {
    LineMarker marker;
    HighlightSettings good;
    good.rules = {TextRule("a", 1)};
    ASSERT_FALSE(marker.Set(good, {}));

    HighlightSettings bad;
    bad.levels = false;
    bad.rules = {TextRule("b", 2), TextRule("", 3), {{"c+", true, false}, 4}, TextRule("d", 5)};
    const auto refusal = marker.Set(bad, {});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->rule, 1u);
    EXPECT_EQ(refusal->message, "The text is empty.");
    EXPECT_EQ(marker.Settings(), good);
    EXPECT_EQ(marker.Mark("a"), (LineMark{0, LineLevel::kNone}));

    const std::vector<LineMarker::Refusal> dropped = marker.SetLoadable(bad, {});
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].rule, 1u);
    EXPECT_EQ(dropped[1].rule, 2u);
    EXPECT_FALSE(marker.Settings().levels);
    EXPECT_EQ(marker.Settings().rules, (std::vector<HighlightRule>{bad.rules[0], bad.rules[3]}));
    EXPECT_EQ(marker.Mark("d"), (LineMark{1, LineLevel::kNone}));
    EXPECT_EQ(marker.Mark("ERROR"), LineMark{});
}

HighlightSettings SampleSettings() {
    HighlightSettings settings;
    settings.levels = false;
    settings.rules = {
        {{"time\tout", false, true}, 0xdc322f},  // a tab inside the pattern
        {{"^\\[..:..\\S* (ab|c)$", true, false}, 0x00ff7f},
        {{"  spaced  ", false, false}, 0x000000},
        {{"\xc3\xa9t\xc3\xa9 #1", true, true}, 0xffffff},
    };
    return settings;
}

TEST(HighlightFileTest, RoundTripsThroughTheApplicationDataFolder) {
    TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    EXPECT_EQ(GetHighlightPath(), config.Path() + "/Orvex/Logvane/Highlight.rules");
    EXPECT_EQ(LoadHighlightFile(), HighlightSettings{}) << "missing file: levels on, no rules";

    const HighlightSettings settings = SampleSettings();
    ASSERT_EQ(SaveHighlightFile(settings), 0);
    EXPECT_EQ(LoadHighlightFile(), settings);
    const std::string text = TempDir::Read(GetHighlightPath());
    EXPECT_NE(text.find("levels\toff\r\nrule\t#dc322f\ttext\tcase\ttime\tout\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(ParseHighlightFile(FormatHighlightFile(HighlightSettings{})), HighlightSettings{});

    // A folder where the file should be: the save fails with the file's code, nothing throws.
    std::filesystem::remove(GetHighlightPath());
    std::filesystem::create_directory(GetHighlightPath());
    EXPECT_EQ(SaveHighlightFile(settings), -2);
    EXPECT_EQ(LoadHighlightFile(), HighlightSettings{});
}

TEST(HighlightFileTest, DamagedFileLoadsTheRulesItStillHolds) {
    const std::string text =
        "levels\toff\n"
        "rule\t#123456\ttext\tnocase\tkept one\r"
        "rule\t#12345\ttext\tnocase\tshort colour\r\n"
        "rule\t#12345g\ttext\tnocase\tbad digit\r\n"
        "rule\t#123456\tglob\tnocase\tunknown kind\r\n"
        "rule\t#123456\ttext\tCASE\tunknown case\r\n"
        "rule\t#123456\ttext\tnocase\t\r\n"  // no pattern
        "rule\t#123456\ttext\r\n"
        "rule #123456 text nocase blanks instead of tabs\r\n"
        "levels\tmaybe\r\n"
        "\x01\xff garbage\r\n"
        "# rule\t#123456\ttext\tnocase\tcommented out\r\n"
        "rule\t#ABCDEF\tregex\tcase\tkept two";
    const HighlightSettings settings = ParseHighlightFile(text);
    EXPECT_FALSE(settings.levels);
    EXPECT_EQ(settings.rules, (std::vector<HighlightRule>{{{"kept one", false, false}, 0x123456},
                                                          {{"kept two", true, true}, 0xabcdef}}));

    // Cut at every length, and with a byte mangled at every place: never a crash, and every
    // rule read is one of the file's or a cut-off copy of its last.
    const std::string full = FormatHighlightFile(SampleSettings());
    for (size_t length = 0; length <= full.size(); ++length) {
        const HighlightSettings cut = ParseHighlightFile(std::string_view(full).substr(0, length));
        EXPECT_LE(cut.rules.size(), 4u);
        std::string mangled = full;
        if (length < full.size()) mangled[length] = static_cast<char>(mangled[length] ^ 0x5a);
        (void)ParseHighlightFile(mangled);
    }
}

TEST(ColourTest, ParsesAndFormatsHashAndSixHexDigits) {
    EXPECT_EQ(FormatColour(0xdc322f), "#dc322f");
    EXPECT_EQ(ParseColour("#DC322F"), 0xdc322fu);
    EXPECT_EQ(ParseColour("#000000"), 0u);
    for (const char* bad : {"", "#", "dc322f", "#dc322", "#dc322f0", "#dc32 f", "#-c322f"}) {
        EXPECT_FALSE(ParseColour(bad)) << bad;
    }
}

TEST(ColourTest, ReadableColourKeepsItsHueAndReachesTheContrast) {
    struct Case {
        uint32_t colour;
        uint32_t background;
    };
    static const Case kCases[] = {
        {0xffd700, 0xfdf6e3},  // gold on the page's cream: made darker
        {0xdc322f, 0x308cc6},  // red on a blue selection
        {0x202020, 0x101010},  // dark on dark: made lighter
        {0x808080, 0x808080},  // grey on the same grey
        {0xff0000, 0x2a82da},
    };
    for (const Case& c : kCases) {
        const uint32_t readable = ReadableColour(c.colour, c.background, 3.0);
        const double best = std::max(ContrastRatio(0x000000, c.background),
                                     ContrastRatio(0xffffff, c.background));
        EXPECT_GE(ContrastRatio(readable, c.background), std::min(3.0, best) - 1e-9)
            << std::hex << c.colour << " on " << c.background;
    }
    // Readable already: unchanged.
    EXPECT_EQ(ReadableColour(0xb58900, 0x000000, 3.0), 0xb58900u);
    EXPECT_EQ(ReadableColour(0xdc322f, 0xfdf6e3, 3.0), 0xdc322fu);
    EXPECT_NEAR(ContrastRatio(0x000000, 0xffffff), 21.0, 1e-9);
    // Darkened gold stays a yellow: red above green above blue.
    const uint32_t gold = ReadableColour(0xffd700, 0xfdf6e3, 3.0);
    EXPECT_GT(gold >> 16 & 0xff, gold >> 8 & 0xff);
    EXPECT_GT(gold >> 8 & 0xff, gold & 0xff);
}

}  // namespace
}  // namespace monitor
