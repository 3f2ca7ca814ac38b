/*
 * Saves the window's place as lines of key and value, reads it back, and fits it onto the present
 * screens. Loading goes through the parser, which gives a whole place or none, so a caller never
 * gets one with a number missing. Fitting is a separate step: it picks the screen with the largest
 * overlap, then limits the size, and then the position.
 */
#include "monitor/window_logic/window_place.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "utility/file_util.h"

namespace monitor {

namespace {

// Larger than any desktop; keeps sums of coordinates and sizes within an int.
constexpr long long kMaxCoordinate = 1'000'000;

std::optional<int> ParseNumber(std::string_view text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Text left over, as in "3px", is refused along with empty text and numbers too large for a
    // long long.
    if (error != std::errc() || stop != end) return std::nullopt;
    // With both values within a million, x + width is at most two million, well inside an int.
    if (value < -kMaxCoordinate || value > kMaxCoordinate) return std::nullopt;
    return static_cast<int>(value);
}

// The shared area in square pixels. A window at x 1900, 800 wide, shares 20 columns with a screen
// ending at 1920 and 780 with the one beginning there. The area is a long long because a million
// times a million does not fit an int.
long long Overlap(const WindowPlace& place, const ScreenArea& screen) {
    const long long width = std::min<long long>(place.x + place.width, screen.x + screen.width) -
                            std::max(place.x, screen.x);
    const long long height = std::min<long long>(place.y + place.height, screen.y + screen.height) -
                             std::max(place.y, screen.y);
    // Both sides must be positive: two negative ones would multiply to a positive area for a
    // screen the window does not touch.
    return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

std::string GetWindowPlacePath() {
    return UtilsLib::GetAppDataFolder() + "/Orvex/Logvane/Window.place";
}

std::string FormatWindowPlace(const WindowPlace& place) {
    return "x=" + std::to_string(place.x) + "\ny=" + std::to_string(place.y) +
           "\nwidth=" + std::to_string(place.width) + "\nheight=" + std::to_string(place.height) +
           "\nmaximized=" + (place.maximized ? "1" : "0") + "\n";
}

std::optional<WindowPlace> ParseWindowPlace(std::string_view text) {
    std::optional<int> x, y, width, height;
    bool maximized = false;
    while (!text.empty()) {
        // Without a further LF, find gives npos and the minimum takes the rest of the text as the
        // last line.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The LF is dropped with its line; the limit keeps the cut within the text when the last
        // line has none.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        // A repeated key replaces the earlier value even when it is no number, so "x=1" followed
        // by "x=two" leaves x unset.
        if (key == "x") x = ParseNumber(value);
        if (key == "y") y = ParseNumber(value);
        if (key == "width") width = ParseNumber(value);
        if (key == "height") height = ParseNumber(value);
        if (key == "maximized") maximized = value == "1";
    }
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    return WindowPlace{*x, *y, *width, *height, maximized};
}

std::optional<WindowPlace> LoadWindowPlace() {
    std::string text;
    // Any result other than a full read counts as having no saved place.
    if (UtilsLib::ReadSmallTextFile(GetWindowPlacePath(), text) != UtilsLib::SmallFileRead::kRead) {
        return std::nullopt;
    }
    return ParseWindowPlace(text);
}

std::optional<std::string> SaveWindowPlace(const WindowPlace& place) {
    if (UtilsLib::WriteTextFile(GetWindowPlacePath(), FormatWindowPlace(place)) ==
        UtilsLib::kFileOk) {
        return std::nullopt;
    }
    // WriteTextFile leaves errno at the cause; read it before anything else runs.
    return std::generic_category().message(errno);
}

WindowPlace FitToScreens(WindowPlace place, const std::vector<ScreenArea>& screens, int min_width,
                         int min_height) {
    if (screens.empty()) return place;
    const ScreenArea* best = &screens.front();
    long long best_overlap = 0;
    for (const ScreenArea& screen : screens) {
        const long long overlap = Overlap(place, screen);
        // Only a strictly larger overlap wins, so a tie keeps the earlier screen and no overlap at
        // all keeps the first.
        if (overlap > best_overlap) {
            best_overlap = overlap;
            best = &screen;
        }
    }
    const ScreenArea& screen = *best;
    // The minimum is applied last and wins: on a screen 600 wide with a minimum of 630 the width
    // is 630.
    place.width = std::max(std::min(place.width, screen.width), min_width);
    place.height = std::max(std::min(place.height, screen.height), min_height);
    // This uses the width just limited, so the size must come first. On a screen 1920 wide, x 2200
    // with width 800 becomes 1120. The outer maximum puts a window wider than the screen at its
    // left edge.
    place.x = std::max(std::min(place.x, screen.x + screen.width - place.width), screen.x);
    place.y = std::max(std::min(place.y, screen.y + screen.height - place.height), screen.y);
    return place;
}

}  // namespace monitor
