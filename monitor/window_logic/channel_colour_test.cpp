#include "monitor/window_logic/channel_colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "monitor/window_logic/readable_colour.h"

namespace {

int Component(uint32_t colour, int shift) { return static_cast<int>(colour >> shift & 0xff); }

// The distance of two colours in RGB, 0 to about 441.
double Distance(uint32_t a, uint32_t b) {
    double sum = 0;
    for (const int shift : {16, 8, 0}) {
        const double d = Component(a, shift) - Component(b, shift);
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Every pair of the 20 channels' colours differs plainly, the first four channels' (the usual
// few) most; each stands out from a light and a dark page; indexes beyond 19 wrap.
TEST(ChannelColourTest, TwentyDistinctColoursThatStandOut) {
    for (int i = 0; i < 20; ++i) {
        for (int j = i + 1; j < 20; ++j) {
            const double distance = Distance(monitor::ChannelColour(i), monitor::ChannelColour(j));
            EXPECT_GT(distance, 20.0) << i << " " << j;
            if (j < 4) {
                EXPECT_GT(distance, 150.0) << i << " " << j;
            }
        }
        EXPECT_GE(monitor::ContrastRatio(monitor::ChannelColour(i), 0xfdf6e3), 1.5) << i;
        EXPECT_GE(monitor::ContrastRatio(monitor::ChannelColour(i), 0x202020), 1.5) << i;
    }
    EXPECT_EQ(monitor::ChannelColour(20), monitor::ChannelColour(0));
    EXPECT_EQ(monitor::ChannelColour(-1), monitor::ChannelColour(19));
}

}  // namespace
