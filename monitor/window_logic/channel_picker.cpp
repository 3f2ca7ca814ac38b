/*
 * Index arithmetic for choosing a channel, and the check that tabs fit a width.
 */
#include "monitor/window_logic/channel_picker.h"

namespace monitor {

int StepChannel(int current, int count, int step) {
    if (count <= 0) return -1;
    if (current < 0 || current >= count) return 0;
    // With count 3, current 0 and step -1 this gives -1, which the next line turns into 2.
    const int moved = (current + step % count) % count;
    return moved < 0 ? moved + count : moved;
}

int ChannelOfDigit(int digit, int count) {
    if (digit < 1 || digit > 9 || digit > count) return -1;
    return digit - 1;
}

bool FitsOneRow(const std::vector<int>& tab_widths, int available) {
    long long total = 0;
    for (int width : tab_widths) total += width;
    return total <= available;
}

}  // namespace monitor
