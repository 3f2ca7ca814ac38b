/*
 * Pure calculations behind the archiver form: cell positions, box ticks and bar spans, with no
 * widget touched.
 */
#include "archiver/archiver_form.h"

#include <algorithm>

ChannelCell GetChannelCell(int index) {
    return {index / kChannelsPerColumn, index % kChannelsPerColumn};
}

ChannelTicks::ChannelTicks(int count) : m_count(std::clamp(count, 1, kArchiverChannels)) {
    SetAll(true);
}

bool ChannelTicks::Channel(int index) const {
    return index >= 0 && index < m_count && m_channels[index];
}

void ChannelTicks::SetAll(bool ticked) {
    m_all = ticked;
    // Slots from m_count up keep their initial false, so Channels() can be handed on whole.
    for (int i = 0; i < m_count; ++i) m_channels[i] = ticked;
}

void ChannelTicks::SetChannel(int index, bool ticked) {
    if (index >= 0 && index < m_count) m_channels[index] = ticked;
}

BarSpan GetBarSpan(int32_t position, int32_t range) {
    BarSpan span;
    // Range 1 gives 0, raised to 1.
    span.maximum = std::max<int32_t>(range - 1, 1);
    span.value = std::clamp<int32_t>(position, 0, span.maximum);
    return span;
}
