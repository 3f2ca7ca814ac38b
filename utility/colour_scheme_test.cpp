#include "utility/colour_scheme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "utility/text_contrast.h"

namespace UtilsLib {
namespace {

// The portal's answer decides when it states a preference; without one (no portal, "no
// preference", a number it does not define) the palette's window colour does.
TEST(ColourSchemeTest, PortalAnswerThenPaletteLightness) {
    constexpr uint32_t kLightWindow = 0xefefef, kDarkWindow = 0x353535;
    struct Case {
        const char* name;
        std::optional<int64_t> portal;
        uint32_t window;
        ColourScheme expected;
    };
    constexpr auto kLight = ColourScheme::kLight;
    constexpr auto kDark = ColourScheme::kDark;
    static const Case kCases[] = {
        {"no portal, light palette", std::nullopt, kLightWindow, kLight},
        {"no portal, dark palette", std::nullopt, kDarkWindow, kDark},
        {"no preference, light palette", 0, kLightWindow, kLight},
        {"no preference, dark palette", 0, kDarkWindow, kDark},
        {"dark over a light palette", 1, kLightWindow, kDark},
        {"dark over a dark palette", 1, kDarkWindow, kDark},
        {"light over a dark palette", 2, kDarkWindow, kLight},
        {"light over a light palette", 2, kLightWindow, kLight},
        {"undefined number", 3, kDarkWindow, kDark},
        {"negative number", -1, kLightWindow, kLight},
        // Around the middle: light text reads better from about #767676 down.
        {"mid grey #808080", std::nullopt, 0x808080, kLight},
        {"mid grey #707070", std::nullopt, 0x707070, kDark},
        {"black", std::nullopt, 0x000000, kDark},
        {"white", std::nullopt, 0xffffff, kLight},
        {"saturated dark blue", std::nullopt, 0x00007f, kDark},
        {"saturated yellow", std::nullopt, 0xffff00, kLight},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ChooseColourScheme(PortalSchemeFromValue(c.portal), c.window), c.expected)
            << c.name;
    }
}

// Both schemes' page colours read well, and the light one is the designed cream and ink.
TEST(ColourSchemeTest, PageColoursRead) {
    EXPECT_EQ(PageColours(ColourScheme::kLight).background, 0xfdf6e3u);
    EXPECT_EQ(PageColours(ColourScheme::kLight).text, 0x3f4e59u);
    for (const ColourScheme scheme : {ColourScheme::kLight, ColourScheme::kDark}) {
        const SchemeColours colours = PageColours(scheme);
        EXPECT_GE(ContrastRatio(colours.text, colours.background), 7.0);
        EXPECT_EQ(ChooseColourScheme(PortalScheme::kNone, colours.background), scheme);
    }
}

// A palette's text stays where it reads on the scheme's background; elsewhere the scheme's own.
TEST(ColourSchemeTest, TextOnKeepsThePalettesTextWhereItReads) {
    struct Case {
        const char* name;
        uint32_t background, palette_text, expected;
    };
    static const Case kCases[] = {
        {"black on cream", kLightPage.background, 0x000000, 0x000000},
        {"white on cream", kLightPage.background, 0xffffff, kLightPage.text},
        {"white on slate", kDarkPage.background, 0xffffff, 0xffffff},
        {"black on slate", kDarkPage.background, 0x000000, kDarkPage.text},
        {"grey that only just reads on white", 0xffffff, 0x767676, 0x767676},
        {"grey that does not", 0xffffff, 0x777777, kLightPage.text},
    };
    for (const Case& c : kCases) {
        const uint32_t designed =
            c.background == kDarkPage.background ? kDarkPage.text : kLightPage.text;
        EXPECT_EQ(TextOn(c.background, c.palette_text, designed), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace UtilsLib
