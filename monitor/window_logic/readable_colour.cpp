#include "monitor/window_logic/readable_colour.h"

#include <algorithm>
#include <cmath>

namespace monitor {

namespace {

struct Rgb {
    double r, g, b;  // 0 to 1
};

Rgb ToRgb(uint32_t colour) {
    return {((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
            (colour & 0xff) / 255.0};
}

uint32_t FromRgb(const Rgb& c) {
    auto channel = [](double v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

struct Hsl {
    double h, s, l;  // hue in turns (0 to 1), saturation and lightness 0 to 1
};

Hsl ToHsl(const Rgb& c) {
    const double high = std::max({c.r, c.g, c.b});
    const double low = std::min({c.r, c.g, c.b});
    Hsl hsl{0, 0, (high + low) / 2};
    const double span = high - low;
    if (span <= 0) return hsl;
    hsl.s = span / (1 - std::fabs(2 * hsl.l - 1));
    double h = 0;
    if (high == c.r) {
        h = std::fmod((c.g - c.b) / span, 6.0);
    } else if (high == c.g) {
        h = (c.b - c.r) / span + 2;
    } else {
        h = (c.r - c.g) / span + 4;
    }
    hsl.h = h / 6 < 0 ? h / 6 + 1 : h / 6;
    return hsl;
}

Rgb FromHsl(const Hsl& hsl) {
    const double chroma = (1 - std::fabs(2 * hsl.l - 1)) * hsl.s;
    const double h = hsl.h * 6;
    const double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    Rgb c{0, 0, 0};
    if (h < 1) {
        c = {chroma, x, 0};
    } else if (h < 2) {
        c = {x, chroma, 0};
    } else if (h < 3) {
        c = {0, chroma, x};
    } else if (h < 4) {
        c = {0, x, chroma};
    } else if (h < 5) {
        c = {x, 0, chroma};
    } else {
        c = {chroma, 0, x};
    }
    const double m = hsl.l - chroma / 2;
    return {c.r + m, c.g + m, c.b + m};
}

}  // namespace

uint32_t ReadableColour(uint32_t colour, uint32_t background, double min_contrast) {
    if (ContrastRatio(colour, background) >= min_contrast) return colour;
    const Hsl hsl = ToHsl(ToRgb(colour));
    // Walk the lightness away from the colour's own in both directions, a step at a time;
    // the first that is readable is the closest to what was asked for.
    constexpr int kSteps = 200;
    uint32_t best = colour;
    double best_contrast = ContrastRatio(colour, background);
    for (int step = 1; step <= kSteps; ++step) {
        for (const double direction : {-1.0, 1.0}) {
            const double l =
                std::clamp(hsl.l + direction * step / static_cast<double>(kSteps), 0.0, 1.0);
            const uint32_t candidate = FromRgb(FromHsl({hsl.h, hsl.s, l}));
            const double contrast = ContrastRatio(candidate, background);
            if (contrast >= min_contrast) return candidate;
            if (contrast > best_contrast) {
                best = candidate;
                best_contrast = contrast;
            }
        }
    }
    return best;
}

}  // namespace monitor
