/*
 * Turns readings of a wrapping 32-bit counter into a 64-bit total, and decides when the part of a
 * total not yet reported may be handed out, as a count that the text functions put into words.
 */
#include "reception/drop_count.h"

#include <algorithm>

uint32_t DropCount::Observe(uint32_t reading) {
    // Unsigned subtraction gives the distance forward over a wrap-around.
    const uint32_t ahead = reading - m_last;
    // From 0xFFFFFFFE to 3 the subtraction gives 5; from 10 back to 7 it gives almost the whole
    // range, so the reading is ignored.
    if (ahead == 0 || ahead > UINT32_C(0x7FFFFFFF)) return 0;
    m_last = reading;
    m_total += ahead;
    return ahead;
}

std::string DropText(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " datagram" : " datagrams") +
           " dropped by the system";
}

std::string DropMarkerText(uint64_t count) { return "***** " + DropText(count) + " *****"; }

std::optional<uint64_t> DropReportGate::Take(uint64_t total, int64_t now_ms) {
    if (total <= m_reported) return std::nullopt;
    if (m_last_report_ms && now_ms - *m_last_report_ms < kIntervalMs) return std::nullopt;
    m_last_report_ms = now_ms;
    const uint64_t count = total - m_reported;
    m_reported = total;
    return count;
}

std::optional<uint64_t> DropReportGate::TakeRest(uint64_t total) {
    if (total <= m_reported) return std::nullopt;
    const uint64_t count = total - m_reported;
    // The time of the last report stays as it was: only Take() restarts the interval.
    m_reported = total;
    return count;
}

int64_t DropReportGate::WaitMs(uint64_t total, int64_t now_ms) const {
    if (total <= m_reported) return -1;
    if (!m_last_report_ms) return 0;
    return std::max<int64_t>(0, *m_last_report_ms + kIntervalMs - now_ms);
}
