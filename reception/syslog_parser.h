#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reads one syslog message in any of the three forms that senders use, decided per message:
//
//   RFC 5424  "<PRI>1 TIMESTAMP HOST APP-NAME PROCID MSGID STRUCTURED-DATA [MSG]"; "-" is the
//             nil value of each header field; the structured data ("-" or "[id k="v" ...]..."
//             with \" \\ \] escapes inside values) is skipped; a UTF-8 BOM before MSG goes.
//   RFC 3164  "<PRI>Mmm dd hh:mm:ss HOST TAG[PID]: MSG", and the lenient forms real senders
//             produce: a space-padded or one-digit day, an RFC 3339 time in place of the old
//             one, no HOST (the first word ends in ':' or holds '['), no ": " after the tag.
//   bare      "<PRI>MSG" (Python's SysLogHandler): when MSG starts with "TAG: " or
//             "TAG[PID]: " that word is taken as the tag (the text shown stays the same).
//
// PRI is 1 to 3 digits for 0..191. Input without a valid PRI is not syslog. Before parsing,
// the input is cut at its first NUL and one trailing LF is removed. Never reads outside the
// input; every field is a view into it.

struct SyslogMessage {
    enum class Format { kNone, kRfc5424, kRfc3164, kBare };
    // The wall-clock time of day a message states, in local time of this machine (RFC 3164
    // times carry no zone and are taken as local).
    struct ClockTime {
        int hour = 0;
        int minute = 0;
        int second = 0;
        int millisecond = 0;
    };

    Format format = Format::kNone;  // kNone: not syslog, `text` is the whole input
    int facility = 0;               // 0..23 (PRI / 8)
    int severity = 0;               // 0 emergency .. 7 debug (PRI % 8)
    // An RFC 5424 (or RFC 3339) time with its zone: milliseconds since the epoch.
    std::optional<int64_t> epoch_ms;
    // An RFC 3164 time without zone: the time of day as written.
    std::optional<ClockTime> clock;
    std::string_view host;    // empty when absent or nil
    std::string_view app;     // APP-NAME or TAG; empty when absent or nil
    std::string_view procid;  // PROCID or PID; empty when absent or nil
    std::string_view msgid;   // RFC 5424 MSGID; empty when absent or nil
    std::string_view text;    // the message itself (may be empty)
};

// Parses `input` (any bytes). Views in the result point into `input`.
SyslogMessage ParseSyslog(std::string_view input);
