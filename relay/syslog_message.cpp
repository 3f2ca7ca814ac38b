#include "relay/syslog_message.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::string_view kHead = "<14>1 ";
constexpr std::string_view kAppName = " logvane - ";
constexpr std::string_view kNoStructuredData = " - ";

// Splits `time_ms` into the local calendar fields and writes "YYYY-MM-DDThh:mm:ss." and
// "+hh:mm".
void FormatSecond(std::time_t second, char (&date_time)[64], char (&offset)[32]) {
    std::tm local{};
    localtime_r(&second, &local);
    std::snprintf(date_time, sizeof(date_time), "%04d-%02d-%02dT%02d:%02d:%02d.",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    const long gmtoff = local.tm_gmtoff;
    const long minutes = std::labs(gmtoff) / 60;
    std::snprintf(offset, sizeof(offset), "%c%02ld:%02ld", gmtoff < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
}

std::time_t SecondOf(int64_t time_ms) {
    // Floor division, so that times before the epoch keep their milliseconds positive.
    return static_cast<std::time_t>(time_ms >= 0 ? time_ms / 1000 : (time_ms - 999) / 1000);
}

int MillisecondOf(int64_t time_ms) {
    return static_cast<int>(time_ms - static_cast<int64_t>(SecondOf(time_ms)) * 1000);
}

// The bytes of the UTF-8 character that `text` starts with (not empty): 2 to 4 for a
// well-formed multi-byte sequence, else 1 (ASCII, or a byte that starts no well-formed
// character: it counts as a character of its own).
size_t Utf8CharacterSize(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t size = 1;
    // The range of the second byte depends on the lead (no overlong forms, no surrogates,
    // nothing beyond U+10FFFF); later bytes are 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    if (text.size() < size) return 1;
    for (size_t i = 1; i < size; ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u < (i == 1 ? low : 0x80) || u > (i == 1 ? high : 0xBF)) return 1;
    }
    return size;
}

}  // namespace

CSyslogFormatter::CSyslogFormatter(std::string_view hostname)
    : m_hostname(HeaderField(hostname, 255)) {}

void CSyslogFormatter::Append(int64_t time_ms, std::string_view msgid, std::string_view text,
                              std::string& out) {
    const std::time_t second = SecondOf(time_ms);
    if (second != m_second) {
        FormatSecond(second, m_date_time, m_offset);
        m_second = second;
    }
    const int ms = MillisecondOf(time_ms);
    out.append(kHead);
    out.append(m_date_time);
    out.push_back(static_cast<char>('0' + ms / 100));
    out.push_back(static_cast<char>('0' + ms / 10 % 10));
    out.push_back(static_cast<char>('0' + ms % 10));
    out.append(m_offset);
    out.push_back(' ');
    out.append(m_hostname);
    out.append(kAppName);
    out.append(msgid);
    out.append(kNoStructuredData);
    out.append(text);
}

std::string CSyslogFormatter::FormatTime(int64_t time_ms) {
    char date_time[64];
    char offset[32];
    FormatSecond(SecondOf(time_ms), date_time, offset);
    char ms[4];
    std::snprintf(ms, sizeof(ms), "%03d", MillisecondOf(time_ms));
    return std::string(date_time) + ms + offset;
}

std::string CSyslogFormatter::HeaderField(std::string_view text, size_t max_size) {
    std::string field;
    for (size_t at = 0; at < text.size() && field.size() < max_size;) {
        const auto u = static_cast<unsigned char>(text[at]);
        if (u >= 33 && u <= 126) {
            field.push_back(static_cast<char>(u));
            ++at;
        } else {
            field.push_back('_');
            at += Utf8CharacterSize(text.substr(at));
        }
    }
    return field.empty() ? "-" : field;
}

std::string CSyslogFormatter::LocalHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) return "-";
    return HeaderField(name, 255);
}
