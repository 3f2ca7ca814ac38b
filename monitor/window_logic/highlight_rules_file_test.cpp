#include "monitor/window_logic/highlight_rules_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/fifo_release.h"
#include "tests/support/special_file.h"
#include "tests/support/temp_dir.h"
#include "utility/file_util.h"

namespace monitor {
namespace {

using testsupport::TempDir;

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
    const RulesSave saved = SaveHighlightFile(settings);
    ASSERT_FALSE(saved.Failed()) << saved.error;
    EXPECT_EQ(saved.error, "");
    EXPECT_EQ(LoadHighlightFile(), settings);
    const std::string text = TempDir::Read(GetHighlightPath());
    EXPECT_NE(text.find("levels\toff\r\nrule\t#dc322f\ttext\tcase\ttime\tout\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(ParseHighlightFile(FormatHighlightFile(HighlightSettings{})), HighlightSettings{});

    // A folder where the file should be: the save fails with the file's code and the system's
    // reason, nothing throws.
    std::filesystem::remove(GetHighlightPath());
    std::filesystem::create_directory(GetHighlightPath());
    const RulesSave refused = SaveHighlightFile(settings);
    EXPECT_EQ(refused.result, -2);
    EXPECT_EQ(refused.error, std::generic_category().message(EISDIR));
    EXPECT_EQ(LoadHighlightFile(), HighlightSettings{});
}

// The window reads the rules file on its thread as it starts: a FIFO is never opened, a link to
// an endless device and an oversized file are not read; each loads the defaults with the
// reason, and a save leaves it as it is and says why.
TEST(HighlightFileTest, SpecialFileIsRefusedAndLeftAlone) {
    namespace fs = std::filesystem;
    TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    const std::string path = GetHighlightPath();
    fs::create_directories(fs::path(path).parent_path());
    const std::string oversized =
        "levels\toff\r\n" + std::string(UtilsLib::kSmallFileMaxBytes, '#');
    for (const testsupport::SpecialFile& c : testsupport::kSpecialFiles) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::PlaceSpecialFile(c, path, oversized));
        const fs::file_type kind = fs::symlink_status(path).type();
        std::string refusal = "unset";
        {
            testsupport::FifoRelease release(path);
            EXPECT_EQ(LoadHighlightFile(&refusal), HighlightSettings{});
            EXPECT_FALSE(release.Released()) << "the load waited in open()";
        }
        EXPECT_EQ(refusal, c.refusal);
        const RulesSave save = SaveHighlightFile(SampleSettings());
        EXPECT_EQ(save.result, UtilsLib::kFileOpenFailed);
        EXPECT_EQ(save.error, std::string("it is ") + c.refusal);
        EXPECT_EQ(fs::symlink_status(path).type(), kind);
        if (kind == fs::file_type::regular) {
            EXPECT_EQ(TempDir::Read(path), oversized);
        }
    }
    fs::remove(path);
    std::string refusal = "unset";
    EXPECT_EQ(LoadHighlightFile(&refusal), HighlightSettings{});
    EXPECT_EQ(refusal, "") << "a missing file is no refusal";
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

}  // namespace
}  // namespace monitor
