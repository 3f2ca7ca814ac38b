#pragma once

#include <vector>

// How the user picks a channel's page: the keys that switch between channels and whether the
// channels' tabs fit on one row. Qt-free; channels are numbered from 0.
namespace monitor {

// The channel `step` places after `current` among `count` channels, wrapping at both ends
// (Ctrl+PgDn is +1, Ctrl+PgUp is -1). -1 when there is no channel; 0 for a `current` out of
// range.
int StepChannel(int current, int count, int step);
// The channel that Alt+`digit` picks (Alt+1 the first, ... Alt+9 the ninth), or -1 when
// `digit` is not 1 to 9 or there is no such channel among `count`.
int ChannelOfDigit(int digit, int count);
// True when parts of these widths (pixels) fit side by side into `available` pixels: tabs
// that show without scroll arrows, or a bar's controls on one row. No parts always fit.
bool FitsOneRow(const std::vector<int>& tab_widths, int available);

}  // namespace monitor
