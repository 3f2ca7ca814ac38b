// The regular expression engine behind highlight rules and page filters, through the Qt-free
// page logic that uses it. Needs Qt Core only, no display.
#include "monitor/window/regex_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "monitor/window_logic/page_lines.h"

namespace monitor {
namespace {

// The expectation records a failed compile without stopping the test, so an empty LineTest can
// come back; callers check it before they call it.
LineTest Compile(const char* pattern, bool match_case) {
    std::string error;
    LineTest test = CompilePattern({pattern, true, match_case}, QtRegexCompiler(), error);
    EXPECT_TRUE(test) << pattern << ": " << error;
    return test;
}

TEST(RegexEngineTest, MatchesAnywhereInTheLineWithOrWithoutCase) {
    struct Case {
        const char* pattern;
        bool match_case;
        const char* line;
        bool hit;
    };
    // Each pattern is searched for anywhere in the line, so only the anchors tie it to an end:
    // "^start" misses a line that begins with a time stamp, while "start$" hits the same line.
    static const Case kCases[] = {
        {"time ?out", false, "connection TIMEOUT after 3 s", true},
        {"time ?out", true, "connection TIMEOUT after 3 s", false},
        {"^\\[\\d\\d:", false, "[12:00:00.000]:start", true},
        {"^start", false, "[12:00:00.000]:start", false},
        {"start$", false, "[12:00:00.000]:start", true},
        {"\\bERR\\b", true, "ERRORS", false},
        {"a.c", false, "abc", true},
        // UTF-8 lines and patterns; without case, non-ASCII letters fold too.
        {"\xc3\xa9t\xc3\xa9", false, "\xc3\x89T\xc3\x89 chaud", true},
        {"\xc3\xa9t\xc3\xa9", true, "\xc3\x89T\xc3\x89 chaud", false},
        {"^.{3}$", false, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", true},  // three code points
        {"", false, "anything", false},  // never compiled: an empty pattern is refused
    };
    for (const Case& c : kCases) {
        // The empty pattern goes round Compile(), whose own expectation would count the refusal as
        // a failure.
        if (*c.pattern == '\0') {
            std::string error;
            EXPECT_FALSE(CompilePattern({c.pattern, true, false}, QtRegexCompiler(), error));
            continue;
        }
        const LineTest test = Compile(c.pattern, c.match_case);
        if (test) {
            EXPECT_EQ(test(c.line), c.hit) << c.pattern << " in " << c.line;
        }
    }
}

TEST(RegexEngineTest, RefusesAPatternThatDoesNotCompileWithTheEnginesMessage) {
    // Each entry breaks a different rule of the syntax: an open group, an open class, a quantifier
    // with nothing to repeat, a range whose minimum exceeds its maximum, a group name used twice
    // and a lone backslash.
    for (const char* bad : {"(ab", "a[b", "*x", "a{2,1}", "(?<n>a)(?<n>b)", "\\"}) {
        std::string error;
        EXPECT_FALSE(CompilePattern({bad, true, false}, QtRegexCompiler(), error)) << bad;
        // rfind with position 0 can match only at the start, so a result of 0 means the message
        // begins with this text.
        EXPECT_EQ(error.rfind(
                      std::string("The regular expression \"") + bad + "\" does not compile: ", 0),
                  0u)
            << error;
        EXPECT_NE(error.find(" at offset "), std::string::npos) << error;
    }
    std::string error;
    CompilePattern({"(ab", true, false}, QtRegexCompiler(), error);
    // Offset 3 is the length of "(ab": the parenthesis is found missing only when the pattern
    // ends.
    EXPECT_EQ(error,
              "The regular expression \"(ab\" does not compile: missing closing parenthesis "
              "at offset 3");

    // The marker refuses the whole set for one bad rule and names it.
    LineMarker marker;
    HighlightSettings settings;
    settings.rules = {{{"ok", true, false}, 1}, {{"(ab", true, false}, 2}};
    const auto refusal = marker.Set(settings, QtRegexCompiler());
    ASSERT_TRUE(refusal);
    // Rules count from 0, so 1 is the second rule, "(ab".
    EXPECT_EQ(refusal->rule, 1u);
    // The valid rule "ok" came first and still was not kept.
    EXPECT_TRUE(marker.Settings().rules.empty());
}

// A datagram can carry a line of nearly 64 KiB; patterns that backtrack on every character
// must neither crash nor hang the window thread on such a line.
TEST(RegexEngineTest, PathologicalPatternsOnLongLinesEndQuickly) {
    // The closing "!" keeps the patterns ending in "$" from matching, and the line has no "c" for
    // the other two. No match is therefore the right answer whether the engine finishes its search
    // or gives up at a limit.
    const std::string line = std::string(65000, 'a') + "!";
    for (const char* pattern : {"(a|b)*c", ".*c", "(a+)+$", "^(a|aa)+$", "(.*a){12}$"}) {
        const LineTest test = Compile(pattern, false);
        if (!test) continue;
        // The clock starts after Compile(), so only the match is timed.
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(test(line)) << pattern;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        EXPECT_LT(ms, 5000) << pattern;
    }
}

TEST(RegexEngineTest, RulesAndFiltersUseTheEngine) {
    LineMarker marker;
    HighlightSettings settings;
    // The first rule is an expression, the second plain text; both ignore case.
    settings.rules = {{{"disk (full|gone)", true, false}, 0xff0000},
                      {{"disk", false, false}, 0x00ff00}};
    ASSERT_FALSE(marker.Set(settings, QtRegexCompiler()));
    // "DISK FULL" fits both rules and the earlier one, 0, wins. "disk ok" fits only rule 1, and
    // "WARN nothing" fits neither, which leaves index -1 and the level found from the word.
    EXPECT_EQ(marker.Mark("DISK FULL"), (LineMark{0, LineLevel::kNone}));
    EXPECT_EQ(marker.Mark("disk ok"), (LineMark{1, LineLevel::kNone}));
    EXPECT_EQ(marker.Mark("WARN nothing"), (LineMark{-1, LineLevel::kWarning}));

    PageLines page;
    FlushBatch batch;
    batch.lines = {"id=12", "id=x", "id=345", "none"};
    // Set before the batch is moved into the page, while its lines can still be counted.
    batch.taken = batch.lines.size();
    page.Append(std::move(batch));
    // With the last flag false the matching lines stay: "id=12" and "id=345", so row 1 is
    // "id=345".
    page.SetFilter(PageLines::Filter{Compile("id=\\d+$", true), false}, {});
    ASSERT_EQ(page.RowCount(), 2u);
    EXPECT_EQ(page.Row(1), "id=345");
    // With the flag true the same test hides its matches, leaving "id=x" and "none".
    page.SetFilter(PageLines::Filter{Compile("id=\\d+$", true), true}, {});
    ASSERT_EQ(page.RowCount(), 2u);
    EXPECT_EQ(page.Row(1), "none");
}

}  // namespace
}  // namespace monitor
