#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The kernel counts the datagrams it dropped for a socket (its receive buffer was full) in one
// 32-bit counter that wraps around. With SO_RXQ_OVFL each received datagram carries the value
// the counter had when the datagram was queued, and SO_MEMINFO reads its current value. Both
// readings can arrive out of order (a datagram queued before a later SO_MEMINFO reading is
// taken after it), so a reading counts only when it is ahead of the last one by less than half
// the counter's range; anything else is an older reading and adds nothing.
class DropCount {
public:
    // Takes one reading of the kernel's counter. Returns the datagrams dropped since the last
    // reading that advanced it (0 when it did not advance). The counter starts at 0 with the
    // socket.
    uint32_t Observe(uint32_t reading);
    // Takes `reading` as the point from which drops count, with none counted yet: for a socket
    // whose earlier drops were reported by a previous process.
    void Seed(uint32_t reading) { m_last = reading; }
    // The last reading that advanced the counter (or the seed).
    uint32_t GetLastReading() const { return m_last; }
    // Datagrams dropped since the socket was made, over any number of wrap-arounds.
    uint64_t GetTotal() const { return m_total; }

private:
    uint32_t m_last = 0;
    uint64_t m_total = 0;
};

// "1234 datagrams dropped by the system" ("1 datagram ..." for one).
std::string DropText(uint64_t count);
// The text of the log line that reports `count` dropped datagrams, without its time stamp,
// framed as the start line is: "***** 1234 datagrams dropped by the system *****".
std::string DropMarkerText(uint64_t count);

// Decides when a program without a window reports the drops on standard error: at once when
// the first drops appear, then at most once per interval, each report with the datagrams
// dropped since the previous one. Times are in milliseconds of any monotonic clock.
class DropReportGate {
public:
    static constexpr int64_t kIntervalMs = 60000;

    // With the drop total since start (never decreasing) at `now_ms`: the count to report now,
    // or nothing when there is none new or the last report is too recent.
    std::optional<uint64_t> Take(uint64_t total, int64_t now_ms);
    // The count not yet reported, whatever the interval (for a last report at stop).
    std::optional<uint64_t> TakeRest(uint64_t total);
    // Milliseconds until Take() may report drops it holds back now; -1 when none wait.
    int64_t WaitMs(uint64_t total, int64_t now_ms) const;

private:
    uint64_t m_reported = 0;
    std::optional<int64_t> m_last_report_ms;
};
