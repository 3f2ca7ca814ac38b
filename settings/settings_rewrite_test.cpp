/*
 * Checks what loading a settings file reports about the lines its rewrite changes or drops. A
 * table of file texts goes through LoadAndCompare, which writes each to disk and loads it, and the
 * reported changes are matched in file order against the expected ones. Further tests cover a
 * missing and an already canonical file, and the wording of a description. The last test skips the
 * disk and passes text and formatted settings straight to the comparison.
 */
#include "settings/settings_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/setting.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;
using Kind = SettingsChange::Kind;

const std::vector<std::string> kAdapters = {"192.168.1.5"};

// Loads `text` from a real file the way the monitor does at start and returns what the
// rewrite reported.
std::vector<SettingsChange> LoadAndCompare(const TempDir& dir, const std::string& text) {
    // The name is the same on each call, so the rewritten file of one case is replaced by the text
    // of the next.
    const std::string ini = dir.Write("logvane.ini", text);
    CSetting s;
    std::vector<SettingsChange> changes;
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(LoadSettings(s, ini, kAdapters, &changes), 0);
    return changes;
}

struct Expected {
    int line;
    Kind kind;
    std::string now;  // "" for a dropped line
    // Searched for inside the reported reason, so "" accepts whatever reason is given.
    std::string why;  // a part of the reason
};

TEST(SettingsRewriteTest, ReportsEachKindOfChangeAndNothingElse) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Expected> expected;
    };
    static const std::vector<Case> kCases = {
        {"only form: blanks, quotes, a trailing slash, 07, another order, missing keys",
         "  [LOG_01]  \r\nKeepDays_ = 07\nDirName__=\"Main/\"\n\n[Setting]\nLogMax___=\"3\"\n"
         "Font_____=Mono, 12\nBindIp___=192.168.1.5\nLogRoot__=/var/log/x//\n",
         {}},
        {"comment",
         "; my note\n[Setting]\nLogMax___=2\n  ;indented\n",
         {{1, Kind::kComment, "", "no comments"}, {4, Kind::kComment, "", "no comments"}}},
        {"natural key",
         "[Setting]\nLogMax=7\n",
         {{2, Kind::kUnknownKey, "", "the key is LogMax___"}}},
        {"key of another section",
         "[LOG_02]\nLogMax___=7\n",
         {{2, Kind::kUnknownKey, "", "no key of [LOG_02]"}}},
        {"channel count clamped",
         "[Setting]\nLogMax___=25\n",
         {{2, Kind::kClamped, "LogMax___=20", "1 to 20 channels"}}},
        {"days clamped",
         "[LOG_03]\nKeepDays_=-4\n",
         {{2, Kind::kClamped, "KeepDays_=0", "0 to 180 days"}}},
        {"switch bounded",
         "[Setting]\nAutoZip__=5\n",
         {{2, Kind::kClamped, "AutoZip__=1", "0 or 1"}}},
        {"no number",
         "[Setting]\nLogSplit_=yes\nUdpPort__=55x\n",
         {{2, Kind::kNotANumber, "LogSplit_=0", "whole number"},
          {3, Kind::kNotANumber, "UdpPort__=55", "whole number"}}},
        {"prefix cut",
         "[LOG_01]\nPrefix___=DBX\n",
         {{2, Kind::kCut, "Prefix___=DB", "at most two characters"}}},
        {"value cut at a second =",
         "[Setting]\nEditor___=/usr/bin/env A=1 vi\n",
         {{2, Kind::kCut, "Editor___=/usr/bin/env A", "cut short"}}},
        {"address not of this machine",
         "[Setting]\nBindIp___=10.9.9.9\n",
         {{2, Kind::kReplaced, "BindIp___=127.0.0.1", "not an address of this machine"}}},
        {"quotes inside a value",
         "[LOG_01]\nCaption__=My \"tab\"\n",
         {{2, Kind::kReplaced, "Caption__=My tab", "quotes are not kept"}}},
        {"key set twice",
         "[Setting]\nLogMax___=3\n[LOG_01]\nCaption__=A\n[Setting]\nLogMax___=4\n",
         {{2, Kind::kRepeated, "", "set again on line 6"}}},
        {"unknown header keeps the section before it",
         "[Setting]\n[Extra]\nLogMax___=25\n",
         {{2, Kind::kUnknownSection, "", "count for [Setting]"},
          {3, Kind::kClamped, "LogMax___=20", ""}}},
        {"lines before any section",
         "LogMax___=3\n[Other]\n[Setting]\n",
         {{1, Kind::kNoSection, "", "outside"}, {2, Kind::kUnknownSection, "", "unknown section"}}},
    };
    TempDir dir;
    for (const Case& c : kCases) {
        const std::vector<SettingsChange> changes = LoadAndCompare(dir, c.text);
        // Must stop the test on a mismatch: the loop below indexes c.expected by the size of
        // changes. Equal sizes also prove that nothing beyond the expected changes was reported.
        ASSERT_EQ(changes.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < changes.size(); ++i) {
            const Expected& e = c.expected[i];
            EXPECT_EQ(changes[i].line, e.line) << c.name << " #" << i;
            EXPECT_EQ(changes[i].kind, e.kind) << c.name << " #" << i;
            EXPECT_EQ(changes[i].now, e.now) << c.name << " #" << i;
            EXPECT_NE(changes[i].why.find(e.why), std::string::npos)
                << c.name << " #" << i << ": " << changes[i].why;
        }
    }
}

TEST(SettingsRewriteTest, NothingIsReportedWithoutAWrittenFileToCompare) {
    TempDir dir;
    CSetting s;
    // Starts with one entry, so the emptiness check below also proves that LoadSettings clears
    // what the caller passed in.
    std::vector<SettingsChange> changes = {SettingsChange{}};
    // Missing: written with the defaults, nothing the person wrote changed.
    EXPECT_EQ(LoadSettings(s, dir / "logvane.ini", kAdapters, &changes), 0);
    EXPECT_TRUE(changes.empty());
    // Canonical already: not written at all.
    EXPECT_TRUE(LoadAndCompare(dir, TempDir::Read(dir / "logvane.ini")).empty());
}

TEST(SettingsRewriteTest, DescriptionNamesTheLineTheTextAndTheReason) {
    TempDir dir;
    const std::vector<SettingsChange> changes =
        LoadAndCompare(dir, "[Setting]\n; keep 25\nLogMax___=25\n");
    // Guards the two indexed reads below.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(DescribeSettingsChange(changes[0]),
              "line 2: \"; keep 25\" dropped (the file keeps no comments)");
    EXPECT_EQ(DescribeSettingsChange(changes[1]),
              "line 3: \"LogMax___=25\" became \"LogMax___=20\" (1 to 20 channels)");
}

// Only the robustness of the comparison is checked here, not which changes a cut text yields.
TEST(SettingsRewriteTest, ComparisonSurvivesTheTextCutAtEveryLength) {
    // The cuts fall inside headers, keys, quotes and the two-byte UTF-8 letters of Prefix___. The
    // tail adds a sign without digits, a lone = and broken brackets.
    const std::string text =
        "; c\n[Setting]\nLogMax___=25\nLogMax=2\n[X]\n\"Font_____\"=a,\"1\",2\n[LOG_01]\n"
        "Prefix___=\xC3\xA9\xC3\xA9x\nKeepDays_=+\n=\n[\n]\n";
    // Includes n = 0, the empty text, and n = text.size(), the whole of it.
    for (size_t n = 0; n <= text.size(); ++n) {
        CSetting s;
        SetDefaultSettings(s);
        ApplySettingsText(s, std::string_view(text).substr(0, n));
        const std::vector<SettingsChange> changes =
            CompareSettingsRewrite(text.substr(0, n), FormatSettings(s));
        for (const SettingsChange& c : changes) {
            EXPECT_GE(c.line, 1) << n;
            EXPECT_FALSE(DescribeSettingsChange(c).empty()) << n;
        }
    }
}

}  // namespace
