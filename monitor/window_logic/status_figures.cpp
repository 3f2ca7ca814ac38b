#include "monitor/window_logic/status_figures.h"

#include <cstdio>

namespace monitor {

bool IsLowSpace(uint64_t available, uint64_t capacity) {
    if (available < kLowSpaceBytes) return true;
    // available / capacity < 5 %, without the division's rounding.
    return capacity > 0 && available * 100 < capacity * kLowSpacePercent;
}

std::string FormatBytes(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // 1023.96 KiB would print as "1024.0 KiB": move up a unit before rounding does.
    while (value >= 1023.95 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

}  // namespace monitor
