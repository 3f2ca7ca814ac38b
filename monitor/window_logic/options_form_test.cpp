/*
 * Checks the lists and the start folder of the options form with literal font names and a
 * temporary folder, so the result does not depend on the fonts installed.
 */
#include "monitor/window_logic/options_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;
using Strings = std::vector<std::string>;

TEST(OptionsLogicTest, FontListSkipsAtNamesAndDuplicatesAndSorts) {
    const Strings families = {"Noto Sans",        "@MS Mincho", "DejaVu Sans Mono",
                              "noto sans",        "",           "Arial",
                              "DEJAVU SANS MONO", "@",          "abc"};
    // "abc" comes before "Arial" only because case is ignored; by byte value the capital would
    // lead. Of the two DejaVu spellings the earlier one stays.
    EXPECT_EQ(monitor::FontNameList(families),
              (Strings{"abc", "Arial", "DejaVu Sans Mono", "Noto Sans"}));
}

TEST(OptionsLogicTest, StoredFontAndSizeSelectTheirItems) {
    const Strings& sizes = monitor::FontSizeTexts();
    ASSERT_EQ(sizes.size(), 15u);
    EXPECT_EQ(sizes.front(), "6");
    EXPECT_EQ(sizes.back(), "20");
    struct Case {
        int size;
        // A size's index is the size less 6, so 10 gives 4 and 20 gives 14; anything outside 6 to
        // 20 gives -1.
        int item;
    } const size_cases[] = {{6, 0}, {10, 4}, {20, 14}, {5, -1}, {21, -1}, {0, -1}, {-6, -1}};
    for (const Case& c : size_cases) EXPECT_EQ(monitor::FindSizeItem(c.size), c.item) << c.size;

    const Strings fonts = {"Arial", "DejaVu Sans Mono", "Noto Mono"};
    EXPECT_EQ(monitor::FindItemNoCase(fonts, "dejavu sans mono"), 1);
    EXPECT_EQ(monitor::FindItemNoCase(fonts, "Noto Mon"), -1) << "whole names only";
    EXPECT_EQ(monitor::FindItemNoCase(fonts, "Gone Font"), -1);
    // An empty text selects nothing, not the first font.
    EXPECT_EQ(monitor::FindItemNoCase(fonts, ""), -1);
}

TEST(OptionsLogicTest, BrowseStartsInTheEditorsFolderWhenItExists) {
    TempDir dir;
    const std::string editor = dir.Write("bin/edit", "#!/bin/sh\n");
    EXPECT_EQ(monitor::BrowseStartFolder(editor), dir / "bin");
    EXPECT_EQ(monitor::BrowseStartFolder(dir / "bin/missing editor"), dir / "bin")
        << "the file need not exist, its folder must";
    EXPECT_EQ(monitor::BrowseStartFolder(dir / "gone/edit"), "");
    // The folder part of this path is the editor file itself, which exists but is not a directory.
    EXPECT_EQ(monitor::BrowseStartFolder(editor + "/x"), "") << "a file is no folder";
    EXPECT_EQ(monitor::BrowseStartFolder(""), "");
}

}  // namespace
