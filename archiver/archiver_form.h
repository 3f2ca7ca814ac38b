#pragma once

#include <array>
#include <cstdint>

#include "archiver/archiver_setting.h"

// What the archiver's form decides, apart from its widgets: where each channel box sits, how
// "All" and the channel boxes tick each other, and how the writer's progress maps onto a bar.

// Channel boxes stand in columns of this many, left column first, each running downwards.
inline constexpr int kChannelsPerColumn = 10;

struct ChannelCell {
    int column = 0;
    int row = 0;
};

// The cell of channel `index` (0..19): channels 0..9 in column 0, rows 0..9; 10..19 in
// column 1.
ChannelCell GetChannelCell(int index);

// The ticks of "All" and of the channel boxes. At start every box of the `count` channels in
// use (clamped to 1..20) and "All" are ticked. Ticking or unticking "All" gives every channel
// that state; a channel box never changes "All".
class ChannelTicks {
public:
    explicit ChannelTicks(int count);

    int Count() const { return m_count; }
    bool All() const { return m_all; }
    // false for an index outside the channels in use.
    bool Channel(int index) const;
    // The state of all 20 channels; those not in use are never ticked.
    const std::array<bool, kArchiverChannels>& Channels() const { return m_channels; }

    void SetAll(bool ticked);
    // Ignored for an index outside the channels in use.
    void SetChannel(int index, bool ticked);

private:
    int m_count;
    bool m_all = true;
    std::array<bool, kArchiverChannels> m_channels{};
};

// A progress bar for the writer's chunk counts: the bar runs from 0 to `maximum`, and
// `value` is the position held inside that span, so a position past the end (the writer's
// final position equals its range) shows a full bar. The span is 0 .. range - 1, but never
// empty: a bar whose ends meet would show "busy" instead of progress.
struct BarSpan {
    int maximum = 1;
    int value = 0;
};
BarSpan GetBarSpan(int32_t position, int32_t range);
