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

}  // namespace
}  // namespace UtilsLib
