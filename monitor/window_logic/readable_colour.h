#pragma once

#include <cstdint>

#include "utility/text_contrast.h"

// The rule that keeps a coloured text readable on the background it is drawn on. Qt-free;
// colours are 0xRRGGBB.
namespace monitor {

// `colour` (0xRRGGBB) made readable on `background`: the same hue, its lightness moved towards
// black or white until the contrast ratio of the two (as web accessibility guidelines compute
// it, 1 to 21) reaches `min_contrast`; where neither direction reaches it, the lightness that
// comes closest. `colour` itself when it is readable already.
uint32_t ReadableColour(uint32_t colour, uint32_t background, double min_contrast);
// The contrast ratio of two colours, 1 (the same) to 21 (black on white).
using UtilsLib::ContrastRatio;

}  // namespace monitor
