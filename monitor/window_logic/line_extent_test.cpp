#include "monitor/window_logic/line_extent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace monitor {
namespace {

// A font of 8 pixels per character, 80 per tab, that counts what it measured.
struct CountingFont {
    int measured = 0;
    LineExtent Extent() {
        return LineExtent(
            [this](const std::string& line) {
                ++measured;
                int width = 0;
                for (char c : line) width += c == '\t' ? 80 : 8;
                return width;
            },
            [](const std::string& line) { return WidthBound(line, 8, 80); });
    }
};

TEST(LineExtentTest, TheWidestLineSetsTheExtent) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int widest;
    };
    static const Case kCases[] = {
        {"no line", {}, 0},
        {"empty lines", {"", ""}, 0},
        {"one line", {"abc"}, 24},
        {"the longest in the middle", {"ab", std::string(424, 'x'), "abcd"}, 424 * 8},
        {"growing", {"a", "ab", "abc"}, 24},
        {"a tab counts as its stop", {"abcdef", "a\tb"}, 96},
    };
    for (const Case& c : kCases) {
        CountingFont font;
        LineExtent extent = font.Extent();
        for (const std::string& line : c.lines) extent.Add(line);
        EXPECT_EQ(extent.Widest(), c.widest) << c.name;
    }
}

TEST(LineExtentTest, OnlyLinesThatCouldBeWiderAreMeasured) {
    CountingFont font;
    LineExtent extent = font.Extent();
    EXPECT_TRUE(extent.Add(std::string(100, 'x')));
    for (int i = 0; i < 10000; ++i) EXPECT_FALSE(extent.Add(std::string(80, 'y')));
    EXPECT_EQ(font.measured, 1);
    EXPECT_TRUE(extent.Add(std::string(101, 'z')));
    EXPECT_EQ(extent.Widest(), 808);

    // After the page is emptied the next line sets the extent, however narrow.
    extent.Reset();
    EXPECT_EQ(extent.Widest(), 0);
    EXPECT_TRUE(extent.Add("ab"));
    EXPECT_EQ(extent.Widest(), 16);
}

TEST(LineExtentTest, TheBoundCoversWideCharacters) {
    // Three bytes of UTF-8 for a character that a fixed-pitch page draws two columns wide.
    const std::string wide = "\xE6\x97\xA5\xE6\x9C\xAC";
    EXPECT_GE(WidthBound(wide, 8, 80), 2 * 2 * 8);
    EXPECT_EQ(WidthBound("a\tb", 8, 80), 96);
    EXPECT_EQ(WidthBound("\t", 100, 80), 100) << "a tab is never narrower than a byte's bound";
}

}  // namespace
}  // namespace monitor
