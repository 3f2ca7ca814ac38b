#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "reception/syslog_parser.h"

struct CSetting;

// Where a syslog message goes and the line it becomes there.
//
// Channel: a MSGID equal to a channel's prefix picks that channel (the lowest one wins), so
// that the messages of another monitor's --forward land in the channel they came from; else
// an APP-NAME or TAG equal to a channel's caption, ASCII case ignored; else channel 0. Input
// that is not syslog goes to channel 0.
//
// Line: "[hh:mm:ss.mmm]:" of the message's own time (converted to local time) or, without one,
// of the receive time; then the level word for a severity of warning or worse (emergency and
// alert "FATAL", critical "CRITICAL", error "ERROR", warning "WARN"), so that pages colour it
// as any other line holding that word; then the host when it is not this machine; then
// "APP[PROCID]: " and the message. A message of another monitor (APP-NAME "logvane", routed by
// its MSGID) already is a stamped line and is taken as it is. Text that is not syslog is
// stamped with the receive time and kept whole.
struct SyslogRoutes {
    std::vector<std::string> prefixes;     // of each channel in use, in channel order
    std::vector<std::string> captions;     // likewise
    std::vector<std::string> local_hosts;  // host names of this machine (ASCII case ignored)

    // The channels in use of `settings`, and this machine's names: gethostname(), its first
    // label, "localhost", "127.0.0.1" and "::1".
    static SyslogRoutes FromSettings(const CSetting& settings);
};

class SyslogLineMaker {
public:
    explicit SyslogLineMaker(SyslogRoutes routes);

    // Parses one message (any bytes; invalid UTF-8 becomes U+FFFD), received at `received`
    // (CLOCK_REALTIME), writes its line into `line` (replacing what was there) and returns
    // its channel.
    int Make(std::string_view message, const timespec& received, std::string& line);
    // The same without copying the message's text: the line is `head` (replaced: the stamp,
    // level word, host and application) followed by `tail`, a view into `message` or into
    // this maker that is valid until the next call.
    int MakeParts(std::string_view message, const timespec& received, std::string& head,
                  std::string_view& tail);

    // The channel a parsed message goes to (see above).
    int Route(const SyslogMessage& message) const;
    // True when `host` names this machine (or is empty).
    bool IsLocalHost(std::string_view host) const;

private:
    // Appends "[hh:mm:ss.mmm]:" of `epoch_ms` in local time; the local time of the last second
    // is kept, so that most messages skip localtime_r.
    void AppendStamp(int64_t epoch_ms, std::string& line);

    SyslogRoutes m_routes;
    std::string m_converted;
    int64_t m_stamp_second = -1;
    char m_stamp_hms[10] = {};  // "[hh:mm:ss." of m_stamp_second
};
