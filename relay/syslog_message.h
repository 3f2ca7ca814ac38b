#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Builds RFC 5424 syslog messages for the relay:
//   <14>1 2026-03-07T09:05:07.042+01:00 HOST logvane - MSGID - TEXT
// PRI 14 is user.info. The time is the line's receive time in local time with milliseconds and
// the local offset; PROCID and STRUCTURED-DATA are nil ("-"). TEXT is the line exactly as it
// went to the log file (UTF-8, without CR LF, no byte-order mark).
class CSyslogFormatter {
public:
    // `hostname` and the MSGIDs pass through HeaderField.
    explicit CSyslogFormatter(std::string_view hostname);

    // Appends the message for `text`, received at `time_ms` (milliseconds since the epoch, UTC),
    // of the channel whose MSGID field is `msgid` (from HeaderField), to `out`.
    void Append(int64_t time_ms, std::string_view msgid, std::string_view text, std::string& out);

    // "2026-03-07T09:05:07.042+01:00" for `time_ms` in the local time zone.
    static std::string FormatTime(int64_t time_ms);

    // A header field (HOSTNAME, MSGID) may hold only printable US-ASCII without blanks and at
    // most `max_size` characters: every other character (a UTF-8 sequence, or a byte that is
    // not part of one) becomes one '_', longer text is cut, and empty text becomes the nil
    // value "-".
    static std::string HeaderField(std::string_view text, size_t max_size);

    // This machine's host name as a header field ("-" when it cannot be read).
    static std::string LocalHostName();

private:
    std::string m_hostname;
    // The local date and time of the second formatted last, so that most messages of a burst
    // skip localtime_r: "2026-03-07T09:05:07." and "+01:00".
    std::time_t m_second = -1;
    char m_date_time[64] = {};
    char m_offset[32] = {};
};
