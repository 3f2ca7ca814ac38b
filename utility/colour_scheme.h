#pragma once

#include <cstdint>
#include <optional>

// Light or dark: which colours the programs' pages take, chosen from what the desktop says.
// Qt-free; colours are 0xRRGGBB.
namespace UtilsLib {

enum class ColourScheme { kLight, kDark };

// What the desktop's settings portal answers for "org.freedesktop.appearance" "color-scheme".
enum class PortalScheme {
    kNone,          // no portal, no answer yet, or an answer that is not a number
    kNoPreference,  // 0, and any number the portal does not define
    kDark,          // 1
    kLight,         // 2
};

// The portal's number (nullopt: no number was read) as a PortalScheme.
PortalScheme PortalSchemeFromValue(std::optional<int64_t> value);

// The scheme to show: the portal's preference when it states one; otherwise dark when the
// palette's window colour `palette_window` is dark (light text reads better on it than dark).
ColourScheme ChooseColourScheme(PortalScheme portal, uint32_t palette_window);

// A page's own colours in a scheme: the designed cream with its ink, or a dark slate with a
// light grey.
struct SchemeColours {
    uint32_t background;
    uint32_t text;
};
inline constexpr SchemeColours kLightPage{0xfdf6e3, 0x3f4e59};
inline constexpr SchemeColours kDarkPage{0x22292e, 0xd8dee4};
constexpr SchemeColours PageColours(ColourScheme scheme) {
    return scheme == ColourScheme::kDark ? kDarkPage : kLightPage;
}

// The text colour for a control drawn on `background`: the palette's own `palette_text` when it
// reads there (kMinTextContrast), else `designed_text`.
uint32_t TextOn(uint32_t background, uint32_t palette_text, uint32_t designed_text);

}  // namespace UtilsLib
