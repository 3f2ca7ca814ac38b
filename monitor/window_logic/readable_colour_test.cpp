#include "monitor/window_logic/readable_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace monitor {
namespace {

TEST(ColourTest, ReadableColourKeepsItsHueAndReachesTheContrast) {
    struct Case {
        uint32_t colour;
        uint32_t background;
    };
    static const Case kCases[] = {
        {0xffd700, 0xfdf6e3},  // gold on the page's cream: made darker
        {0xdc322f, 0x308cc6},  // red on a blue selection
        {0x202020, 0x101010},  // dark on dark: made lighter
        {0x808080, 0x808080},  // grey on the same grey
        {0xff0000, 0x2a82da},
    };
    for (const Case& c : kCases) {
        const uint32_t readable = ReadableColour(c.colour, c.background, 3.0);
        const double best =
            std::max(ContrastRatio(0x000000, c.background), ContrastRatio(0xffffff, c.background));
        EXPECT_GE(ContrastRatio(readable, c.background), std::min(3.0, best) - 1e-9)
            << std::hex << c.colour << " on " << c.background;
    }
    // Readable already: unchanged.
    EXPECT_EQ(ReadableColour(0xb58900, 0x000000, 3.0), 0xb58900u);
    EXPECT_EQ(ReadableColour(0xdc322f, 0xfdf6e3, 3.0), 0xdc322fu);
    EXPECT_NEAR(ContrastRatio(0x000000, 0xffffff), 21.0, 1e-9);
    // Darkened gold stays a yellow: red above green above blue.
    const uint32_t gold = ReadableColour(0xffd700, 0xfdf6e3, 3.0);
    EXPECT_GT(gold >> 16 & 0xff, gold >> 8 & 0xff);
    EXPECT_GT(gold >> 8 & 0xff, gold & 0xff);
}

}  // namespace
}  // namespace monitor
