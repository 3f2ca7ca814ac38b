#include "reception/syslog_line.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>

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

std::string_view FirstLabel(std::string_view host) { return host.substr(0, host.find('.')); }

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CStringUtil::CompareNoCase(a, b) == 0;
}

void AppendTwoDigits(int value, std::string& line) {
    line.push_back(static_cast<char>('0' + value / 10 % 10));
    line.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

SyslogRoutes SyslogRoutes::FromSettings(const CSetting& settings) {
    SyslogRoutes routes;
    const int count = std::clamp(settings.LogMax, 1, kChannelCount);
    for (int i = 0; i < count; ++i) {
        routes.prefixes.push_back(settings.Log[static_cast<size_t>(i)].Prefix);
        routes.captions.push_back(settings.Log[static_cast<size_t>(i)].Caption);
    }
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
        if (EqualNoCase(host, local) || EqualNoCase(FirstLabel(host), local)) return true;
    }
    return false;
}

void SyslogLineMaker::AppendStamp(int64_t epoch_ms, std::string& line) {
    int64_t second = epoch_ms / 1000;
    int ms = static_cast<int>(epoch_ms % 1000);
    if (ms < 0) {
        ms += 1000;
        --second;
    }
    if (second != m_stamp_second) {
        const std::time_t t = static_cast<std::time_t>(second);
        std::tm local{};
        localtime_r(&t, &local);
        std::snprintf(m_stamp_hms, sizeof(m_stamp_hms), "[%02d:%02d:%02d.", local.tm_hour,
                      local.tm_min, local.tm_sec);
        m_stamp_second = second;
    }
    line.append(m_stamp_hms);
    line.push_back(static_cast<char>('0' + ms / 100));
    AppendTwoDigits(ms, line);
    line.append("]:");
}

int SyslogLineMaker::Make(std::string_view message, const timespec& received, std::string& line) {
    if (!CStringUtil::IsValidUtf8(message)) {
        m_converted = CStringUtil::ToValidUtf8(message);
        message = m_converted;
    }
    const SyslogMessage parsed = ParseSyslog(message);
    line.clear();
    const int channel = Route(parsed);
    if (parsed.format == SyslogMessage::Format::kRfc5424 && parsed.app == kMonitorAppName &&
        !parsed.msgid.empty() && parsed.msgid == m_routes.prefixes[static_cast<size_t>(channel)]) {
        line.assign(parsed.text);
        return channel;
    }

    if (parsed.clock) {
        const SyslogMessage::ClockTime& c = *parsed.clock;
        line.push_back('[');
        AppendTwoDigits(c.hour, line);
        line.push_back(':');
        AppendTwoDigits(c.minute, line);
        line.push_back(':');
        AppendTwoDigits(c.second, line);
        line.push_back('.');
        line.push_back(static_cast<char>('0' + c.millisecond / 100 % 10));
        AppendTwoDigits(c.millisecond, line);
        line.append("]:");
    } else {
        AppendStamp(parsed.epoch_ms
                        ? *parsed.epoch_ms
                        : static_cast<int64_t>(received.tv_sec) * 1000 + received.tv_nsec / 1000000,
                    line);
    }
    if (parsed.format == SyslogMessage::Format::kNone) {
        line.append(parsed.text);
        return channel;
    }
    if (const std::string_view level = LevelWord(parsed.severity); !level.empty()) {
        line.append(level);
        line.push_back(' ');
    }
    if (!IsLocalHost(parsed.host)) {
        line.append(parsed.host);
        line.push_back(' ');
    }
    if (!parsed.app.empty()) {
        line.append(parsed.app);
        if (!parsed.procid.empty()) {
            line.push_back('[');
            line.append(parsed.procid);
            line.push_back(']');
        }
        line.append(": ");
    }
    line.append(parsed.text);
    return channel;
}
