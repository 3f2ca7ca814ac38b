#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Cuts the byte stream of one syslog TCP connection into messages, with both framings of
// RFC 6587, decided per frame as receivers commonly do:
//   octet counting            "LEN SP MSG": LEN is 1 to 9 decimal digits, the first not 0;
//   non-transparent framing   MSG ends at LF or NUL (Python's handler ends messages with NUL).
// A frame that starts with a digit but has no valid count is read as non-transparent. A
// message longer than kMaxMessage is cut there (the rest of a counted frame is skipped; an
// unterminated one goes on as the next message), so a peer cannot make the buffer grow without
// bound. Empty non-transparent messages (blank lines) are skipped.
class SyslogFramer {
public:
    static constexpr size_t kMaxMessage = 256 * 1024;

    // Called once for each message, in stream order; the view ends with the call.
    using OnMessage = std::function<void(std::string_view message)>;

    // Takes the next received bytes and hands on every message they complete.
    void Feed(std::string_view bytes, const OnMessage& on_message);
    // The peer closed: what is left (a last message without its end) is handed on.
    void Finish(const OnMessage& on_message);
    // Bytes held for an incomplete message.
    size_t Held() const { return m_buffer.size() - m_start; }

private:
    // Hands on the messages complete in the buffer; leaves the incomplete rest.
    void Cut(const OnMessage& on_message);

    std::string m_buffer;
    size_t m_start = 0;  // bytes before it are handed on
    size_t m_skip = 0;   // bytes of a cut counted frame still to drop
};
