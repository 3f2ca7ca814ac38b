/*
 * Chooses light or dark from the portal's number, falling back to the window colour, and picks a
 * control's text colour. Both the fallback and the text choice rest on ContrastRatio.
 */
#include "utility/colour_scheme.h"

#include "utility/text_contrast.h"

namespace UtilsLib {

PortalScheme PortalSchemeFromValue(std::optional<int64_t> value) {
    if (!value) return PortalScheme::kNone;
    switch (*value) {
        case 1:
            return PortalScheme::kDark;
        case 2:
            return PortalScheme::kLight;
        default:
            return PortalScheme::kNoPreference;
    }
}

ColourScheme ChooseColourScheme(PortalScheme portal, uint32_t palette_window) {
    if (portal == PortalScheme::kDark) return ColourScheme::kDark;
    if (portal == PortalScheme::kLight) return ColourScheme::kLight;
    // The window counts as dark when white contrasts with it more than black does: 0x707070 gives
    // dark, 0x808080 light. A tie gives light.
    return ContrastRatio(palette_window, 0xffffff) > ContrastRatio(palette_window, 0x000000)
               ? ColourScheme::kDark
               : ColourScheme::kLight;
}

uint32_t TextOn(uint32_t background, uint32_t palette_text, uint32_t designed_text) {
    return ContrastRatio(palette_text, background) >= kMinTextContrast ? palette_text
                                                                       : designed_text;
}

}  // namespace UtilsLib
