/*
 * Runs the settings readers against real files in a temporary folder and against damaged text held
 * in memory. The first two tests go through LoadArchiverSettings as a whole, so each expected
 * value is what remains after the save path, the monitor's file and the final folder check have
 * had their turn. The last test calls ApplyMonitorSettingsText and LoadSavePath directly, without
 * that folder check. The table tests reuse one folder for all their cases, which is why each round
 * first removes the file left by the round before.
 */
#include "archiver/archiver_setting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/support/archiver_test_util.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(ArchiverSettingTest, SavePathIsReadNormalisedAndWrittenBack) {
    TempDir dir;
    // Must be in place before any load, since the default log root is built from the profile
    // folder.
    ScopedEnv home("HOME", dir / "home");
    // The program's folder, writable: its settings stay beside it.
    std::filesystem::create_directories(dir / "bin");
    // Both folders have to exist: CheckSavePath would otherwise replace a correctly read path with
    // cwd, and the cases expecting them would fail.
    std::filesystem::create_directories(dir / "saves/x");
    const std::string cwd = dir / "cwd";
    std::filesystem::create_directories(cwd);
    const std::string saves = dir / "saves";
    struct Case {
        const char* name;
        bool file;             // whether logbale.ini exists before
        std::string text;      // its content
        std::string expected;  // save folder afterwards
    };
    // Cases that expect cwd although the text names the existing saves folder prove that the key
    // was ignored, because the folder check alone would have kept saves. In the case with [Later],
    // the SavePath under [Other] comes before [Setting] and is dropped, while the one under
    // [Later] still counts, giving saves/x. The folder that is gone is read and accepted first;
    // only CheckSavePath then turns it into cwd.
    const Case cases[] = {
        {"missing file", false, "", cwd},
        {"normal file", true, "[Setting]\r\nSavePath=" + saves + "\r\n", saves},
        {"trailing slashes", true, "[Setting]\r\nSavePath=" + saves + "//\r\n", saves},
        {"quotes removed, blanks trimmed", true, "[Setting]\n  SavePath = \"" + saves + "\"\n",
         saves},
        {"comments, other keys and sections", true,
         "; mine\n[Other]\nSavePath=" + cwd + "\n[Setting]\nKey=1\n[Later]\nSavePath=" + saves +
             "/x\n",
         saves + "/x"},
        {"key in other case", true, "[Setting]\r\nsavepath=" + saves + "\r\n", cwd},
        {"before any header", true, "SavePath=" + saves + "\r\n", cwd},
        {"folder that is gone", true, "[Setting]\r\nSavePath=" + saves + "/gone\r\n", cwd},
        {"value cut at a second =", true, "[Setting]\r\nSavePath=" + saves + "=x\r\n", saves},
        {"empty value", true, "[Setting]\r\nSavePath=\r\n", cwd},
    };
    for (const Case& c : cases) {
        std::string ini = dir / "bin/logbale.ini";
        // Every load leaves a file behind, so without this a case with no file would read the
        // previous result.
        std::filesystem::remove(ini);
        if (c.file) dir.Write("bin/logbale.ini", c.text);
        ArchiverSettings s;
        LoadArchiverSettings(s, dir / "bin/logbale", cwd);
        EXPECT_EQ(s.save_path, c.expected) << c.name;
        EXPECT_EQ(s.ini_path, ini);
        // Compares the whole file, so it also shows that a replaced folder was written back and
        // not just changed in memory.
        EXPECT_EQ(TempDir::Read(ini), "[Setting]\r\nSavePath=" + c.expected + "\r\n") << c.name;
    }
}

TEST(ArchiverSettingTest, MonitorSettingsAreReadWithTheArchiversRules) {
    TempDir dir;
    ScopedEnv home("HOME", dir / "home");
    std::filesystem::create_directories(dir / "bin");
    struct Case {
        const char* name;
        std::string text;  // logvane.ini, "-" for none
        int log_max;
        std::string log_root;
        // Two strings per channel: the caption of channel i is at 2 * i, its folder at 2 * i + 1.
        std::vector<std::string> channel;  // caption and folder of channels 0, 1, 2
    };
    const std::string def = dir / "home/Log";
    // LOG_00 and LOG_21 match none of the headers built for 1 to 20, so the section stays unset
    // and their captions are dropped. In the last case [LOG_02] selects index 1 and [Other] leaves
    // it there, so "Two" lands in the third string of the list.
    const Case cases[] = {
        {"no file", "-", 1, def, {"Main", "MAIN_LOG", "", "", "", ""}},
        {"full",
         "[Setting]\nLogMax___=3\nLogRoot__=/data/logs//\n[LOG_01]\nCaption__=A\n"
         "DirName__=A_LOG/\n[LOG_02]\nCaption__=\"B b\"\nDirName__=B\n[LOG_03]\n"
         "Caption__= C \nDirName__=C\n",
         3,
         "/data/logs",
         {"A", "A_LOG", "\"B b\"", "B", "C", "C"}},
        {"LogMax 0", "[Setting]\nLogMax___=0\n", 1, def, {"Main", "MAIN_LOG", "", "", "", ""}},
        {"LogMax negative",
         "[Setting]\nLogMax___=-4\n",
         1,
         def,
         {"Main", "MAIN_LOG", "", "", "", ""}},
        {"LogMax text",
         "[Setting]\nLogMax___=many\n",
         1,
         def,
         {"Main", "MAIN_LOG", "", "", "", ""}},
        {"LogMax 25", "[Setting]\nLogMax___=25\n", 20, def, {"Main", "MAIN_LOG", "", "", "", ""}},
        {"LogMax with text after",
         "[Setting]\nLogMax___= 7x\n",
         7,
         def,
         {"Main", "MAIN_LOG", "", "", "", ""}},
        {"LOG_00 is no channel",
         "[LOG_00]\nCaption__=Zero\n[LOG_21]\nCaption__=TwentyOne\n",
         1,
         def,
         {"Main", "MAIN_LOG", "", "", "", ""}},
        {"keys in other case",
         "[Setting]\nlogmax___=5\n[LOG_01]\ncaption__=x\n",
         1,
         def,
         {"Main", "MAIN_LOG", "", "", "", ""}},
        {"keys outside a section",
         "LogMax___=5\n[Unknown]\nLogMax___=6\n",
         1,
         def,
         {"Main", "MAIN_LOG", "", "", "", ""}},
        {"unknown header keeps the section",
         "[LOG_02]\n[Other]\nCaption__=Two\n",
         1,
         def,
         {"Main", "MAIN_LOG", "Two", "", "", ""}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "bin/logvane.ini");
        if (c.text != "-") dir.Write("bin/logvane.ini", c.text);
        ArchiverSettings s;
        // The temporary folder itself serves as current folder; it exists, so the folder check has
        // nothing to replace.
        LoadArchiverSettings(s, dir / "bin/logbale", dir.Path());
        EXPECT_EQ(s.log_max, c.log_max) << c.name;
        EXPECT_EQ(s.log_root, c.log_root) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.captions[i], c.channel[2 * i]) << c.name << " channel " << i;
            EXPECT_EQ(s.dir_names[i], c.channel[2 * i + 1]) << c.name << " channel " << i;
        }
        EXPECT_TRUE(std::filesystem::exists(dir / "bin/logbale.ini"));
    }
    // The archiver never writes the monitor's file.
    EXPECT_EQ(TempDir::Read(dir / "bin/logvane.ini"), cases[std::size(cases) - 1].text);
}

// Settings text cut at every length and mangled at random: nothing crashes and every value
// keeps its bounds.
TEST(ArchiverSettingTest, SurvivesMangledFiles) {
    // Includes lines at the edge of the parser's rules: a lone "[" is too short for a header and
    // is read as a key, as is "]", and "=" has neither key nor value. SavePath stands after
    // [LOG_20], yet LoadSavePath still reads it because [Setting] came earlier.
    const std::string sample =
        "[Setting]\r\nLogMax___=20\r\nLogRoot__=/x/\r\n[LOG_01]\r\nCaption__=\"A\"\r\n"
        "DirName__=A//\r\n[LOG_20]\r\nDirName__=Z\r\n;c\r\n=\r\n[\r\n]\r\nSavePath=/y/\r\n";
    // Starts from fresh settings each time, so text without a LogMax___ line leaves the initial 1,
    // which is within the bounds.
    auto check = [](std::string_view text) {
        ArchiverSettings s;
        ApplyMonitorSettingsText(s, text);
        EXPECT_GE(s.log_max, 1);
        EXPECT_LE(s.log_max, kArchiverChannels);
        for (const auto& name : s.dir_names) EXPECT_TRUE(name.empty() || name.back() != '/');
    };
    for (size_t cut = 0; cut <= sample.size(); ++cut) check(sample.substr(0, cut));
    // The fixed seed yields the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string text = sample;
        // Up to four bytes change, fewer if a position is drawn twice or a byte is replaced by
        // itself.
        for (int k = 0; k < 4; ++k) {
            text[random() % text.size()] = static_cast<char>(random() % 256);
        }
        check(text);
    }
    TempDir dir;
    for (size_t cut = 0; cut <= sample.size(); cut += 3) {
        dir.Write("logbale.ini", sample.substr(0, cut));
        ArchiverSettings s;
        s.ini_path = dir / "logbale.ini";
        LoadSavePath(s, dir.Path());
        EXPECT_TRUE(s.save_path.empty() || s.save_path.back() != '/');
        // Holds for each cut because LoadSavePath rewrites the file whenever its text differs from
        // the normal form, even if SavePath was cut off and the temporary folder is used.
        EXPECT_EQ(TempDir::Read(s.ini_path), FormatArchiverIni(s.save_path));
    }
}

}  // namespace
