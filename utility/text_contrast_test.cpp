#include "utility/text_contrast.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace UtilsLib {
namespace {

// Figures as the guidelines' own examples give them; order does not matter.
TEST(TextContrastTest, ContrastRatio) {
    struct Case {
        uint32_t a, b;
        double ratio;
    };
    static const Case kCases[] = {
        {0x000000, 0xffffff, 21.0}, {0xffffff, 0xffffff, 1.0},  {0x777777, 0xffffff, 4.48},
        {0x767676, 0xffffff, 4.54}, {0xfdf6e3, 0xffffff, 1.08}, {0x0000ff, 0xffffff, 8.59},
    };
    for (const Case& c : kCases) {
        EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " " << c.b;
        EXPECT_DOUBLE_EQ(ContrastRatio(c.a, c.b), ContrastRatio(c.b, c.a));
    }
}

// The designed light backgrounds stay under a light palette and give way to the palette's own
// under a dark one, so that the palette's text always reads.
TEST(TextContrastTest, DesignedBackgroundKeepsThePalettesTextReadable) {
    constexpr uint32_t kCream = 0xfdf6e3;
    struct Case {
        const char* name;
        uint32_t designed, background, text, expected;
    };
    static const Case kCases[] = {
        {"light palette, cream", kCream, 0xefefef, 0x000000, kCream},
        {"light palette, white", 0xffffff, 0xefefef, 0x000000, 0xffffff},
        {"dark palette, cream", kCream, 0x353535, 0xffffff, 0x353535},
        {"dark palette, white", 0xffffff, 0x2a2a2a, 0xdddddd, 0x2a2a2a},
        {"grey text that only just reads on white", 0xffffff, 0xefefef, 0x767676, 0xffffff},
        {"grey text that does not", 0xffffff, 0xefefef, 0x777777, 0xefefef},
    };
    for (const Case& c : kCases) {
        const uint32_t chosen = DesignedBackground(c.designed, c.background, c.text);
        EXPECT_EQ(chosen, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace UtilsLib
