#include "monitor/window_logic/channel_colour.h"

#include <cmath>

namespace monitor {

namespace {

constexpr int kColours = 20;

// HSL to 0xRRGGBB; `hue` in degrees, `saturation` and `lightness` 0 to 1.
uint32_t FromHsl(double hue, double saturation, double lightness) {
    const double chroma = (1 - std::fabs(2 * lightness - 1)) * saturation;
    const double sector = hue / 60.0;
    const double x = chroma * (1 - std::fabs(std::fmod(sector, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(sector) % 6) {
        case 0:
            r = chroma, g = x;
            break;
        case 1:
            r = x, g = chroma;
            break;
        case 2:
            g = chroma, b = x;
            break;
        case 3:
            g = x, b = chroma;
            break;
        case 4:
            r = x, b = chroma;
            break;
        default:
            r = chroma, b = x;
            break;
    }
    const double m = lightness - chroma / 2;
    auto byte = [m](double v) {
        return static_cast<uint32_t>(std::lround(std::fmin(1.0, std::fmax(0.0, v + m)) * 255));
    };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace

uint32_t ChannelColour(int index) {
    // The hues in an order that halves the gaps first: the first two channels are opposite,
    // the first four a quarter of the wheel apart, and so on. Starting at blue keeps the first
    // channels away from the red and yellow of error and warning lines.
    static constexpr int kOrder[kColours] = {0, 10, 5, 15, 2, 12, 7, 17, 3, 13,
                                             8, 18, 1, 11, 6, 16, 4, 14, 9, 19};
    const int slot = ((index % kColours) + kColours) % kColours;
    const int hue = (kOrder[slot] * (360 / kColours) + 210) % 360;
    return FromHsl(hue, 0.7, 0.45);
}

}  // namespace monitor
