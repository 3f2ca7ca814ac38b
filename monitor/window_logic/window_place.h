#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the monitor's window was left, kept from one run to the next in a small text file of
// its own in the application-data folder (not in the settings file, which the design owns),
// and how a saved place is fitted onto the screens there are now. Qt-free; coordinates are
// the desktop's logical pixels.
namespace monitor {

// The window's normal (not maximised) frame-less area, and whether it was maximised.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;

    bool operator==(const WindowPlace&) const = default;
};

// A screen's area that windows may take (without panels).
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The smallest window that still docks beside an editor on a 1920 x 1080 screen at 150 %
// scaling: half of its 1280 x 720 logical pixels, less a window frame, a title bar and a panel.
inline constexpr int kDockWidth = 630;
inline constexpr int kDockHeight = 620;

// GetAppDataFolder() + "/Orvex/Logvane/Window.place".
std::string GetWindowPlacePath();

// The file's text: "x=", "y=", "width=", "height=" and "maximized=" lines, LF after each.
std::string FormatWindowPlace(const WindowPlace& place);
// The place a file's text holds; nullopt when a number is missing or not one, or the size is
// not positive. Unknown lines are skipped; the last of repeated keys counts.
std::optional<WindowPlace> ParseWindowPlace(std::string_view text);

// The place saved by the last run; nullopt when there is none or it cannot be read.
std::optional<WindowPlace> LoadWindowPlace();
// Replaces the file atomically (creating its folder). On failure returns the system's reason
// ("No space left on device") and the old file stays as it was; nullopt on success.
[[nodiscard]] std::optional<std::string> SaveWindowPlace(const WindowPlace& place);

// `place` moved and sized onto `screens` (the first is the primary one): onto the screen that
// holds most of it, or the primary one when no screen holds any of it (a screen was
// removed); no smaller than `min_width` x `min_height` and no larger than that screen; and
// moved only as far as needed to lie within it. `place` itself without screens.
WindowPlace FitToScreens(WindowPlace place, const std::vector<ScreenArea>& screens, int min_width,
                         int min_height);

}  // namespace monitor
