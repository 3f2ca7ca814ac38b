#include "utility/text_contrast.h"

#include <algorithm>
#include <cmath>

namespace UtilsLib {

namespace {

// Relative luminance: each sRGB channel made linear, weighted by how bright the eye sees it.
double Luminance(uint32_t colour) {
    auto linear = [](uint32_t channel) {
        const double v = (channel & 0xff) / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour >> 16) + 0.7152 * linear(colour >> 8) + 0.0722 * linear(colour);
}

}  // namespace

double ContrastRatio(uint32_t a, uint32_t b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace UtilsLib
