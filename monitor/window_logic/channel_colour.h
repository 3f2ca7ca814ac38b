#pragma once

#include <cstdint>

// The colour that marks a channel's lines on the merged page. Qt-free; colours are 0xRRGGBB.
namespace monitor {

// The colour of channel `index` (0 to 19; others wrap): the same for an index in every run.
// The 20 colours have 20 different hues, 18 degrees apart, in an order that puts neighbouring
// channels far apart on the colour wheel (seven steps of 18 degrees from one to the next), at
// a saturation and lightness that stand out on a light and a dark page alike.
uint32_t ChannelColour(int index);

}  // namespace monitor
