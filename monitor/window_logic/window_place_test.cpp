/*
 * Checks the saved window place from file to screen: a round trip through a real file, parsing of
 * good and damaged text, and fitting onto sets of screens. The file test works in a temporary
 * folder reached through an environment variable. The other two need no files, and compare whole
 * places so that a wrong field shows up at once.
 */
#include "monitor/window_logic/window_place.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace monitor {

// GoogleTest finds this by argument-dependent lookup, so it stands in `monitor` itself; in the
// unnamed namespace below it would not be found, and failures would print less readably.
void PrintTo(const WindowPlace& p, std::ostream* out) {
    *out << p.x << "," << p.y << " " << p.width << "x" << p.height << (p.maximized ? " max" : "");
}

namespace {

using testsupport::TempDir;

TEST(WindowPlaceTest, RoundTripsThroughItsOwnFileBesideTheSettings) {
    TempDir config;
    // Points the application-data folder at the temporary one until the test ends, so the user's
    // own saved place is neither read nor replaced.
    testsupport::ScopedEnv env("XDG_CONFIG_HOME", config.Path());
    EXPECT_EQ(GetWindowPlacePath(), config.Path() + "/Orvex/Logvane/Window.place");
    EXPECT_EQ(LoadWindowPlace(), std::nullopt) << "first run: no place";

    // A negative x is a normal value, as for a screen to the left of the primary one.
    const WindowPlace place{-1200, 35, 900, 640, true};
    ASSERT_EQ(SaveWindowPlace(place), std::nullopt);
    EXPECT_EQ(LoadWindowPlace(), place);
    EXPECT_EQ(TempDir::Read(GetWindowPlacePath()),
              "x=-1200\ny=35\nwidth=900\nheight=640\nmaximized=1\n");

    // A folder where the file should be: the system's reason, the old place is not touched.
    std::filesystem::remove(GetWindowPlacePath());
    // The saved file had to be removed first, as its name is needed for the folder.
    std::filesystem::create_directory(GetWindowPlacePath());
    // Compares with the system's own text for the error rather than a fixed string, which may
    // differ between systems.
    EXPECT_EQ(SaveWindowPlace(place), std::generic_category().message(EISDIR));
    EXPECT_EQ(LoadWindowPlace(), std::nullopt);
}

TEST(WindowPlaceTest, ParsesWhatAUserOrAnOldRunLeft) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<WindowPlace> place;
    };
    // Only "maximized" may be left out, and then counts as false; without any one of the four
    // numbers there is no place.
    static const Case kCases[] = {
        {"canonical", "x=10\ny=20\nwidth=700\nheight=500\nmaximized=0\n",
         WindowPlace{10, 20, 700, 500, false}},
        {"CR LF, any order, unknown keys", "height=5\r\nfoo=bar\r\nwidth=6\r\ny=-3\r\nx=4\r\n",
         WindowPlace{4, -3, 6, 5, false}},
        {"no maximized line", "x=1\ny=2\nwidth=3\nheight=4", WindowPlace{1, 2, 3, 4, false}},
        {"the last repeat counts", "x=1\nx=9\ny=2\nwidth=3\nheight=4\nmaximized=1",
         WindowPlace{9, 2, 3, 4, true}},
        {"empty", "", std::nullopt},
        {"a number missing", "x=1\ny=2\nwidth=3\n", std::nullopt},
        {"not a number", "x=1\ny=two\nwidth=3\nheight=4\n", std::nullopt},
        {"trailing junk", "x=1\ny=2\nwidth=3px\nheight=4\n", std::nullopt},
        {"zero width", "x=1\ny=2\nwidth=0\nheight=4\n", std::nullopt},
        {"negative height", "x=1\ny=2\nwidth=3\nheight=-4\n", std::nullopt},
        {"beyond any desktop", "x=99999999999\ny=2\nwidth=3\nheight=4\n", std::nullopt},
    };
    for (const Case& c : kCases) EXPECT_EQ(ParseWindowPlace(c.text), c.place) << c.name;

    // Cut at every length and with every byte replaced: no crash, and only whole numbers.
    const std::string text = FormatWindowPlace({-5, 6, 700, 800, true});
    for (size_t length = 0; length <= text.size(); ++length) {
        const auto place = ParseWindowPlace(text.substr(0, length));
        // A cut inside the last number still parses, as "height=8" from 800 does, so only a
        // positive size can be asked for here, not the original one.
        if (place) {
            EXPECT_GT(place->width, 0) << length;
        }
        std::string mangled = text;
        // At the full length there is no byte to replace, so the last round parses the text
        // unchanged.
        if (length < text.size()) mangled[length] = '\xff';
        (void)ParseWindowPlace(mangled);
    }
}

TEST(WindowPlaceTest, FitsOntoTheScreensThereAreNow) {
    // The screens stand side by side, the second starting at x 1920 where the first ends, and
    // differ in size so that a wrong choice shows in the result.
    const std::vector<ScreenArea> two = {{0, 0, 1920, 1050}, {1920, 0, 1280, 720}};
    struct Case {
        const char* name;
        WindowPlace saved;
        std::vector<ScreenArea> screens;
        WindowPlace fitted;
    };
    // The window at x 1900 has 780 of its 800 columns on the second screen and moves right to
    // 1920. With that screen gone, x 2200 becomes 1920 - 800 = 1120. The maximized flag passes
    // through unchanged.
    const Case kCases[] = {
        {"inside: unchanged", {100, 50, 800, 640, false}, two, {100, 50, 800, 640, false}},
        {"mostly on the second screen",
         {1900, 10, 800, 640, true},
         two,
         {1920, 10, 800, 640, true}},
        {"the second screen is gone",
         {2200, 100, 800, 640, false},
         {two[0]},
         {1120, 100, 800, 640, false}},
        {"larger than its screen", {1920, 0, 2000, 900, false}, two, {1920, 0, 1280, 720, false}},
        {"smaller than the minimum",
         {0, 0, 100, 100, false},
         two,
         {0, 0, kDockWidth, kDockHeight, false}},
        {"above and left of every screen",
         {-3000, -3000, 700, 640, false},
         two,
         {0, 0, 700, 640, false}},
        {"no screens: as saved", {-3000, 5, 700, 500, false}, {}, {-3000, 5, 700, 500, false}},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(FitToScreens(c.saved, c.screens, kDockWidth, kDockHeight), c.fitted) << c.name;
    }
}

}  // namespace
}  // namespace monitor
