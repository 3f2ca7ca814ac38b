/*
 * Keeps the widest line width so far, calling the exact measure only when the cheap bound exceeds
 * it.
 */
#include "monitor/window_logic/line_extent.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace monitor {

LineExtent::LineExtent(Width measure, Width bound)
    : m_measure(std::move(measure)), m_bound(std::move(bound)) {}

bool LineExtent::Add(const std::string& line) {
    if (line.empty() || m_bound(line) <= m_widest) return false;
    const int width = m_measure(line);
    if (width <= m_widest) return false;
    m_widest = width;
    return true;
}

int WidthBound(const std::string& line, int per_byte, int per_tab) {
    long long bound = 0;
    for (char c : line) bound += c == '\t' ? std::max(per_tab, per_byte) : per_byte;
    // The sum is a long long and is clamped, so a huge line gives INT_MAX instead of overflowing.
    return static_cast<int>(std::min<long long>(bound, INT_MAX));
}

}  // namespace monitor
