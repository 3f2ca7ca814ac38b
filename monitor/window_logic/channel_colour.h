#pragma once

#include <cstdint>

// The colour that marks a channel's lines on the merged page. Qt-free; colours are 0xRRGGBB.
namespace monitor {

// The colour of channel `index` (0 to 19; others wrap): the same for an index in every run.
// The 20 colours have 20 different hues, 18 degrees apart; the first channels get the hues
// farthest apart (the first four a quarter of the wheel from each other), at a saturation and
// lightness that stand out on a light and a dark page alike.
uint32_t ChannelColour(int index);

}  // namespace monitor
