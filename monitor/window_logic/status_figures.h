#pragma once

#include <cstdint>
#include <string>

// The figures of the monitor's status bar as text, and when the free space of the log disk
// calls for the warning colour.
namespace monitor {

// Free space below which the status bar warns: 1 GiB, or 5 % of the disk.
inline constexpr uint64_t kLowSpaceBytes = uint64_t{1} << 30;
inline constexpr int kLowSpacePercent = 5;

// True when `available` bytes of a disk of `capacity` bytes is below 1 GiB or below 5 %.
bool IsLowSpace(uint64_t available, uint64_t capacity);

// `bytes` for a reader: "512 B", "10.0 KiB", "9.5 MiB", "1.2 GiB", "3.0 TiB" (one decimal
// from KiB on).
std::string FormatBytes(uint64_t bytes);

}  // namespace monitor
