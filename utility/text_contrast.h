#pragma once

#include <cstdint>

// How well a text reads on its background, and the choice between a designed background
// colour and the desktop's own. Qt-free; colours are 0xRRGGBB.
namespace UtilsLib {

// The least contrast ratio at which a text reads well (web accessibility guidelines, level AA).
inline constexpr double kMinTextContrast = 4.5;

// The contrast ratio of two colours as web accessibility guidelines compute it from their
// relative luminance: 1 (the same) to 21 (black on white).
double ContrastRatio(uint32_t a, uint32_t b);

// The background for a control designed with the background `designed` under a palette whose
// background is `palette_background` and whose text is `palette_text`: `designed` when the
// palette's text reads on it (at least kMinTextContrast: a light palette), else the palette's
// own background, on which its text reads as the palette intends (a dark palette).
uint32_t DesignedBackground(uint32_t designed, uint32_t palette_background, uint32_t palette_text);

}  // namespace UtilsLib
