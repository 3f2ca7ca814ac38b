/*
 * Turns one syslog message into a channel number and the text of the line shown there. The work is
 * done in MakeParts: it repairs the encoding, parses, picks the channel, then builds the head
 * piece by piece, while the message text stays a view that Make appends last. A maker keeps two
 * things between calls, the repaired copy of a message and the stamp of the last converted second,
 * and changes them without locking, so calls on one maker must not overlap.
 */
#include "reception/syslog_line.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "settings/setting.h"
#include "utility/string_util.h"

using UtilsLib::CStringUtil;

namespace {

constexpr std::string_view kMonitorAppName = "logvane";

std::string_view LevelWord(int severity) {
    switch (severity) {
        case 0:
        case 1:
            return "FATAL";
        case 2:
            return "CRITICAL";
        case 3:
            return "ERROR";
        case 4:
            return "WARN";
        default:
            return {};
    }
}

// Without a dot, find gives npos and substr returns the whole name: "desk-7.example.org" gives
// "desk-7", "desk-7" stays as it is.
std::string_view FirstLabel(std::string_view host) { return host.substr(0, host.find('.')); }

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CStringUtil::CompareNoCase(a, b) == 0;
}

// Writes the two last decimal digits of `value` (0 or more) at `at`.
void PutTwoDigits(int value, char* at) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
}

// Appends "[hh:mm:ss.mmm]:" in one piece: a line is built from few appends.
void AppendClock(int hour, int minute, int second, int millisecond, std::string& line) {
    char stamp[15] = {'[', 0, 0, ':', 0, 0, ':', 0, 0, '.', 0, 0, 0, ']', ':'};
    PutTwoDigits(hour, stamp + 1);
    PutTwoDigits(minute, stamp + 4);
    PutTwoDigits(second, stamp + 7);
    // PutTwoDigits drops the hundreds, so they are written here first: 42 gives '0' then "42", 250
    // gives '2' then "50".
    stamp[10] = static_cast<char>('0' + millisecond / 100 % 10);
    PutTwoDigits(millisecond, stamp + 11);
    line.append(stamp, sizeof(stamp));
}

}  // namespace

SyslogRoutes SyslogRoutes::FromSettings(const CSetting& settings) {
    SyslogRoutes routes;
    // At least one channel is kept because Route falls back to 0 and MakeParts may then read
    // prefixes[0].
    const int count = std::clamp(settings.LogMax, 1, kChannelCount);
    for (int i = 0; i < count; ++i) {
        routes.prefixes.push_back(settings.Log[static_cast<size_t>(i)].Prefix);
        routes.captions.push_back(settings.Log[static_cast<size_t>(i)].Caption);
    }
    // The buffer is zeroed and gethostname is told it is one byte shorter, so a name cut to fit
    // still ends in NUL.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) == 0 && name[0] != '\0') {
        routes.local_hosts.emplace_back(name);
        routes.local_hosts.emplace_back(FirstLabel(name));
    }
    for (const char* local : {"localhost", "127.0.0.1", "::1"})
        routes.local_hosts.emplace_back(local);
    return routes;
}

SyslogLineMaker::SyslogLineMaker(SyslogRoutes routes) : m_routes(std::move(routes)) {}

// MSGID is compared with exact case, captions without case. A MSGID that matches no prefix does
// not end the search: the application name is tried next. Empty fields are skipped, so a nil field
// can't match a channel whose prefix or caption is empty.
int SyslogLineMaker::Route(const SyslogMessage& message) const {
    if (!message.msgid.empty()) {
        for (size_t i = 0; i < m_routes.prefixes.size(); ++i) {
            if (message.msgid == m_routes.prefixes[i]) return static_cast<int>(i);
        }
    }
    if (!message.app.empty()) {
        for (size_t i = 0; i < m_routes.captions.size(); ++i) {
            if (EqualNoCase(message.app, m_routes.captions[i])) return static_cast<int>(i);
        }
    }
    return 0;
}

bool SyslogLineMaker::IsLocalHost(std::string_view host) const {
    if (host.empty()) return true;
    for (const std::string& local : m_routes.local_hosts) {
        // The shortened form lets "DESK-7.example.org" match a stored "desk-7".
        if (EqualNoCase(host, local) || EqualNoCase(FirstLabel(host), local)) return true;
    }
    return false;
}

void SyslogLineMaker::AppendStamp(int64_t epoch_ms, std::string& line) {
    int64_t second = epoch_ms / 1000;
    int ms = static_cast<int>(epoch_ms % 1000);
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1500
    // gives second -1 and ms -500, corrected to second -2 and ms 500.
    if (ms < 0) {
        ms += 1000;
        --second;
    }
    if (second != m_stamp_second) {
        const std::time_t t = static_cast<std::time_t>(second);
        std::tm local{};
        localtime_r(&t, &local);
        char hms[16];
        std::snprintf(hms, sizeof(hms), "[%02d:%02d:%02d.", local.tm_hour, local.tm_min,
                      local.tm_sec);
        // Copies the ten characters without the NUL, so m_stamp_hms is not a C string and must be
        // used with its size.
        std::memcpy(m_stamp_hms, hms, sizeof(m_stamp_hms));
        m_stamp_second = second;
    }
    char stamp[15];
    std::memcpy(stamp, m_stamp_hms, sizeof(m_stamp_hms));
    stamp[10] = static_cast<char>('0' + ms / 100);
    PutTwoDigits(ms, stamp + 11);
    stamp[13] = ']';
    stamp[14] = ':';
    line.append(stamp, sizeof(stamp));
}

// `message` must not be a view into `line`: MakeParts clears and rewrites `line` while the tail
// still has to be read from `message`.
int SyslogLineMaker::Make(std::string_view message, const timespec& received, std::string& line) {
    std::string_view tail;
    const int channel = MakeParts(message, received, line, tail);
    line.append(tail);
    return channel;
}

int SyslogLineMaker::MakeParts(std::string_view message, const timespec& received,
                               std::string& head, std::string_view& tail) {
    if (!CStringUtil::IsValidUtf8(message)) {
        // Kept in a member because `parsed` and `tail` point into it, and `tail` is used after
        // this function returns.
        m_converted = CStringUtil::ToValidUtf8(message);
        message = m_converted;
    }
    const SyslogMessage parsed = ParseSyslog(message);
    head.clear();
    tail = parsed.text;
    const int channel = Route(parsed);
    // The prefix is compared again because channel 0 is also Route's fallback, and a caption may
    // have matched instead. With MSGID "WB" on channel 2 the head stays empty; an unknown MSGID
    // gets a normal stamp.
    if (parsed.format == SyslogMessage::Format::kRfc5424 && parsed.app == kMonitorAppName &&
        !parsed.msgid.empty() && parsed.msgid == m_routes.prefixes[static_cast<size_t>(channel)]) {
        return channel;
    }

    // A clock time is already local and is printed as written; only epoch times go through the
    // zone conversion.
    if (parsed.clock) {
        const SyslogMessage::ClockTime& c = *parsed.clock;
        AppendClock(c.hour, c.minute, c.second, c.millisecond, head);
    } else {
        AppendStamp(parsed.epoch_ms
                        ? *parsed.epoch_ms
                        : static_cast<int64_t>(received.tv_sec) * 1000 + received.tv_nsec / 1000000,
                    head);
    }
    // Must come before the level word: severity is 0 by default, which would mark plain text as
    // "FATAL".
    if (parsed.format == SyslogMessage::Format::kNone) return channel;
    if (const std::string_view level = LevelWord(parsed.severity); !level.empty()) {
        head.append(level);
        head.push_back(' ');
    }
    if (!IsLocalHost(parsed.host)) {
        head.append(parsed.host);
        head.push_back(' ');
    }
    // The parser has taken the tag off the text, so it is written back here. The form is made
    // uniform: "d[7] text" becomes "d[7]: text".
    if (!parsed.app.empty()) {
        head.append(parsed.app);
        if (!parsed.procid.empty()) {
            head.push_back('[');
            head.append(parsed.procid);
            head.push_back(']');
        }
        head.append(": ");
    }
    return channel;
}
