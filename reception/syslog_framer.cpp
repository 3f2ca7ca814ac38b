/*
 * Splits one connection's bytes into messages. Feed drops what is left of a cut counted frame,
 * appends the rest to m_buffer and lets Cut hand on the messages found there. Cut moves m_start
 * past them, and Feed then erases that front. Finish hands on the unfinished rest and clears the
 * state for another stream.
 */
#include "reception/syslog_framer.h"

#include <algorithm>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void SyslogFramer::Feed(std::string_view bytes, const OnMessage& on_message) {
    // Dropped before the append, so the tail of an oversized frame is not stored: a count of
    // 262154 keeps 262144 bytes and skips 10.
    if (m_skip > 0) {
        const size_t dropped = std::min(m_skip, bytes.size());
        m_skip -= dropped;
        bytes.remove_prefix(dropped);
    }
    m_buffer.append(bytes);
    Cut(on_message);
    // Keep only the incomplete rest.
    m_buffer.erase(0, m_start);
    m_start = 0;
}

void SyslogFramer::Finish(const OnMessage& on_message) {
    if (Held() > 0) on_message(std::string_view(m_buffer).substr(m_start));
    m_buffer.clear();
    m_start = 0;
    m_skip = 0;
}

void SyslogFramer::Cut(const OnMessage& on_message) {
    const std::string_view all(m_buffer);
    while (m_start < all.size()) {
        if (m_skip > 0) {
            const size_t dropped = std::min(m_skip, all.size() - m_start);
            m_skip -= dropped;
            m_start += dropped;
            continue;
        }
        const std::string_view rest = all.substr(m_start);
        if (rest[0] >= '1' && rest[0] <= '9') {
            size_t digits = 0;
            size_t length = 0;
            // Reads up to ten digits, so that a tenth shows the count is too long; its value then
            // goes unused.
            while (digits < rest.size() && digits < 10 && IsDigit(rest[digits])) {
                length = length * 10 + static_cast<size_t>(rest[digits] - '0');
                ++digits;
            }
            if (digits == rest.size()) return;  // the count goes on in the next bytes
            if (digits <= 9 && rest[digits] == ' ') {
                const size_t head = digits + 1;
                const size_t kept = std::min(length, kMaxMessage);
                if (rest.size() - head < kept) return;  // wait for the whole message
                on_message(rest.substr(head, kept));
                m_start += head + kept;
                m_skip = length - kept;
                continue;
            }
            // Digits without a valid count: a non-transparent frame after all.
        }
        // The explicit length 2 keeps the NUL in the set; the literal would otherwise end before
        // it.
        size_t end = rest.find_first_of(std::string_view("\n\0", 2));
        if (end == std::string_view::npos) {
            if (rest.size() < kMaxMessage) return;
            on_message(rest.substr(0, kMaxMessage));
            m_start += kMaxMessage;
            continue;
        }
        if (end > kMaxMessage) end = kMaxMessage;
        if (end > 0) on_message(rest.substr(0, end));
        // A capped end lies before the terminator, so no byte is stepped over; for "<1>a\n" end is
        // 4 and m_start moves by 5.
        m_start += end < rest.size() && (rest[end] == '\n' || rest[end] == '\0') ? end + 1 : end;
    }
}
