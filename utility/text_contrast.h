#pragma once

#include <cstdint>

// How well a text reads on its background. Qt-free; colours are 0xRRGGBB.
namespace UtilsLib {

// The least contrast ratio at which a text reads well (web accessibility guidelines, level AA).
inline constexpr double kMinTextContrast = 4.5;

// The contrast ratio of two colours as web accessibility guidelines compute it from their
// relative luminance: 1 (the same) to 21 (black on white).
double ContrastRatio(uint32_t a, uint32_t b);

}  // namespace UtilsLib
