/*
 * Keeps a count of unseen lines and errors per channel and turns the counts into captions and a
 * tooltip. Add raises the counts of a channel unless it is the shown one, and Show makes a channel
 * the shown one and empties its counts. The texts are built afresh from the current counts at each
 * call.
 */
#include "monitor/window_logic/unseen_state.h"

namespace monitor {

namespace {

std::string Errors(uint64_t errors) {
    return GroupDigits(errors) + (errors == 1 ? " error" : " errors");
}

}  // namespace

std::string GroupDigits(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 1234567 before the 2
        // (six left) and the 5 (three left). The check on `i` keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

// A negative number of channels counts as none, since the cast to size_t would make it huge.
UnseenState::UnseenState(int channels)
    : m_channels(static_cast<size_t>(channels > 0 ? channels : 0)) {}

void UnseenState::Add(int channel, uint64_t lines, uint64_t errors) {
    // With no page shown `m_shown` is -1, which equals no valid channel, so every channel then
    // counts.
    if (channel < 0 || channel >= static_cast<int>(m_channels.size()) || channel == m_shown) {
        return;
    }
    Channel& c = m_channels[static_cast<size_t>(channel)];
    c.lines += lines;
    c.errors += errors;
}

void UnseenState::Show(int channel) {
    // A channel out of range is stored as -1, so `m_shown` is either a valid index or -1.
    m_shown = channel >= 0 && channel < static_cast<int>(m_channels.size()) ? channel : -1;
    if (m_shown >= 0) m_channels[static_cast<size_t>(m_shown)] = Channel{};
}

uint64_t UnseenState::GetUnseen(int channel) const {
    if (channel < 0 || channel >= static_cast<int>(m_channels.size())) return 0;
    return m_channels[static_cast<size_t>(channel)].lines;
}

uint64_t UnseenState::GetUnseenErrors(int channel) const {
    if (channel < 0 || channel >= static_cast<int>(m_channels.size())) return 0;
    return m_channels[static_cast<size_t>(channel)].errors;
}

bool UnseenState::AnyUnseenError() const {
    for (const Channel& c : m_channels) {
        if (c.errors > 0) return true;
    }
    return false;
}

std::string UnseenState::Caption(std::string_view caption, int channel) const {
    std::string text(caption);
    const uint64_t lines = GetUnseen(channel);
    // Errors appear only beside a line count; an unknown channel also has 0 lines and gets its
    // plain caption.
    if (lines == 0) return text;
    text += " (" + GroupDigits(lines);
    if (const uint64_t errors = GetUnseenErrors(channel); errors > 0) text += ", " + Errors(errors);
    return text + ")";
}

std::string UnseenState::TrayTip(const std::vector<std::string>& captions) const {
    std::string tip = "Logvane";
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const Channel& c = m_channels[i];
        if (c.lines == 0) continue;
        // A channel without a caption is named by its number counted from 1.
        tip += "\n" + (i < captions.size() ? captions[i] : std::to_string(i + 1)) + ": " +
               GroupDigits(c.lines) + " unseen";
        if (c.errors > 0) tip += ", " + Errors(c.errors);
    }
    return tip;
}

}  // namespace monitor
