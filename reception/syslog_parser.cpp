#include "reception/syslog_parser.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// A cursor over the input: every read checks the end first.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    size_t Pos() const { return m_pos; }
    void Seek(size_t pos) { m_pos = pos; }
    std::string_view Rest() const { return m_text.substr(std::min(m_pos, m_text.size())); }

    bool Take(char c) {
        if (AtEnd() || m_text[m_pos] != c) return false;
        ++m_pos;
        return true;
    }
    // Exactly `count` decimal digits into `value`.
    bool Digits(size_t count, int& value) {
        if (m_text.size() - std::min(m_pos, m_text.size()) < count) return false;
        int v = 0;
        for (size_t i = 0; i < count; ++i) {
            const char c = m_text[m_pos + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        m_pos += count;
        value = v;
        return true;
    }
    // A run of bytes up to the next space (or the end); empty when a space is next.
    std::string_view Word() {
        const size_t start = std::min(m_pos, m_text.size());
        size_t end = m_text.find(' ', start);
        if (end == std::string_view::npos) end = m_text.size();
        m_pos = end;
        return m_text.substr(start, end - start);
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Days since 1970-01-01 of a proleptic Gregorian date (valid for any year of four digits).
int64_t DaysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "hh:mm:ss" and an optional fraction (its first three digits give the milliseconds).
bool ReadTimeOfDay(Cursor& in, SyslogMessage::ClockTime& clock) {
    int h = 0;
    int m = 0;
    int s = 0;
    if (!in.Digits(2, h) || !in.Take(':') || !in.Digits(2, m) || !in.Take(':') ||
        !in.Digits(2, s)) {
        return false;
    }
    if (h > 23 || m > 59 || s > 60) return false;
    int ms = 0;
    if (in.Take('.')) {
        int digits = 0;
        if (!IsDigit(in.Peek())) return false;
        while (IsDigit(in.Peek())) {
            if (digits < 3) ms = ms * 10 + (in.Peek() - '0');
            ++digits;
            in.Seek(in.Pos() + 1);
        }
        for (; digits < 3; ++digits) ms *= 10;
    }
    clock = {h, m, std::min(s, 59), ms};
    return true;
}

// An RFC 3339 time "YYYY-MM-DDThh:mm:ss[.frac](Z|+hh:mm|-hh:mm)" as milliseconds since the
// epoch.
bool ReadRfc3339(Cursor& in, int64_t& epoch_ms) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (!in.Digits(4, year) || !in.Take('-') || !in.Digits(2, month) || !in.Take('-') ||
        !in.Digits(2, day)) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (!in.Take('T') && !in.Take('t')) return false;
    SyslogMessage::ClockTime clock;
    if (!ReadTimeOfDay(in, clock)) return false;
    int offset_minutes = 0;
    if (!in.Take('Z') && !in.Take('z')) {
        const char sign = in.Peek();
        if (sign != '+' && sign != '-') return false;
        in.Seek(in.Pos() + 1);
        int oh = 0;
        int om = 0;
        if (!in.Digits(2, oh) || !in.Take(':') || !in.Digits(2, om) || oh > 23 || om > 59) {
            return false;
        }
        offset_minutes = (oh * 60 + om) * (sign == '-' ? -1 : 1);
    }
    const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + clock.hour * 3600 +
                            clock.minute * 60 + clock.second - offset_minutes * 60;
    epoch_ms = seconds * 1000 + clock.millisecond;
    return true;
}

// The old "Mmm dd hh:mm:ss" time: the day may be " d", "d" or "dd"; a fraction is allowed.
bool ReadRfc3164Time(Cursor& in, SyslogMessage::ClockTime& clock) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string_view rest = in.Rest();
    if (rest.size() < 3) return false;
    bool month = false;
    for (std::string_view name : kMonths) {
        if (rest[0] == name[0] && rest[1] == name[1] && rest[2] == name[2]) {
            month = true;
            break;
        }
    }
    if (!month) return false;
    in.Seek(in.Pos() + 3);
    if (!in.Take(' ')) return false;
    in.Take(' ');  // a space-padded day
    int day = 0;
    if (!in.Digits(1, day)) return false;
    if (IsDigit(in.Peek())) {
        int second_digit = 0;
        in.Digits(1, second_digit);
        day = day * 10 + second_digit;
    }
    if (day < 1 || day > 31 || !in.Take(' ')) return false;
    return ReadTimeOfDay(in, clock);
}

// A header field of RFC 5424: 1 to `max` printable ASCII bytes, then a space (taken too); "-"
// is nil (empty). The fields are short: one pass finds the space and checks the bytes.
bool ReadHeaderField(Cursor& in, size_t max, std::string_view& field) {
    const std::string_view rest = in.Rest();
    size_t n = 0;
    for (; n < rest.size() && rest[n] != ' '; ++n) {
        const char c = rest[n];
        if (c < 33 || c > 126 || n == max) return false;
    }
    if (n == 0 || n == rest.size()) return false;
    const std::string_view word = rest.substr(0, n);
    field = word.size() == 1 && word[0] == '-' ? std::string_view() : word;
    in.Seek(in.Pos() + n + 1);
    return true;
}

// STRUCTURED-DATA: "-" or one or more "[SD-ID (SP NAME="VALUE")*]".
bool SkipStructuredData(Cursor& in) {
    if (in.Take('-')) return true;
    if (in.Peek() != '[') return false;
    while (in.Take('[')) {
        bool in_value = false;
        for (;;) {
            if (in.AtEnd()) return false;
            const char c = in.Peek();
            in.Seek(in.Pos() + 1);
            if (in_value) {
                if (c == '\\') {
                    if (in.AtEnd()) return false;
                    in.Seek(in.Pos() + 1);  // the escaped byte, whatever it is
                } else if (c == '"') {
                    in_value = false;
                }
            } else if (c == '"') {
                in_value = true;
            } else if (c == ']') {
                break;
            }
        }
    }
    return true;
}

// The parsers of the two header forms change `out` only when they succeed, so that the next
// form can be tried on the same message without a fresh copy of it.
bool ParseRfc5424(Cursor in, SyslogMessage& out) {
    if (!in.Take('1') || !in.Take(' ')) return false;
    int64_t epoch_ms = 0;
    const bool has_time = !in.Take('-');
    if (has_time && !ReadRfc3339(in, epoch_ms)) return false;
    if (!in.Take(' ')) return false;
    std::string_view host;
    std::string_view app;
    std::string_view procid;
    std::string_view msgid;
    if (!ReadHeaderField(in, 255, host) || !ReadHeaderField(in, 48, app) ||
        !ReadHeaderField(in, 128, procid) || !ReadHeaderField(in, 32, msgid)) {
        return false;
    }
    if (!SkipStructuredData(in)) return false;
    if (!in.AtEnd() && !in.Take(' ')) return false;
    std::string_view text = in.Rest();
    if (text.size() >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF') {
        text.remove_prefix(3);
    }
    if (has_time) out.epoch_ms = epoch_ms;
    out.host = host;
    out.app = app;
    out.procid = procid;
    out.msgid = msgid;
    out.text = text;
    out.format = SyslogMessage::Format::kRfc5424;
    return true;
}

// A tag: 1 to 48 bytes other than blank, ':', '[' and ']'.
bool IsTagByte(char c) { return c > ' ' && c != ':' && c != '[' && c != ']' && c != 0x7F; }

// Reads "TAG: ", "TAG[PID]: " or "TAG[PID] " at the cursor into `out`; false (cursor
// unchanged) when none is there.
bool ReadTag(Cursor& in, SyslogMessage& out) {
    const size_t start = in.Pos();
    const std::string_view rest = in.Rest();
    size_t n = 0;
    while (n < rest.size() && n <= 48 && IsTagByte(rest[n])) ++n;
    if (n == 0 || n > 48) return false;
    std::string_view pid;
    size_t pos = n;
    if (pos < rest.size() && rest[pos] == '[') {
        const size_t close = rest.find(']', pos + 1);
        if (close == std::string_view::npos || close - pos - 1 > 128) return false;
        pid = rest.substr(pos + 1, close - pos - 1);
        pos = close + 1;
    }
    const bool colon = pos < rest.size() && rest[pos] == ':';
    if (colon) ++pos;
    // Without a pid, the colon is what makes the word a tag.
    if (!colon && pid.empty()) return false;
    if (pos < rest.size() && rest[pos] != ' ') return false;
    if (pos < rest.size()) ++pos;
    out.app = rest.substr(0, n);
    out.procid = pid;
    in.Seek(start + pos);
    return true;
}

bool ParseRfc3164(Cursor in, SyslogMessage& out) {
    SyslogMessage::ClockTime clock;
    int64_t epoch_ms = 0;
    const size_t start = in.Pos();
    const bool has_clock = ReadRfc3164Time(in, clock);
    if (!has_clock) {
        in.Seek(start);
        if (!ReadRfc3339(in, epoch_ms)) return false;
    }
    // Some senders give the year after the old time ("Dec 14 09:05:07 2026"): not taken.
    if (!in.Take(' ')) {
        if (!in.AtEnd()) return false;
    }
    // From here on the message is taken in this form.
    if (has_clock) {
        out.clock = clock;
    } else {
        out.epoch_ms = epoch_ms;
    }
    in.Take(' ');
    // HOST, unless the first word is already the tag.
    const size_t word_start = in.Pos();
    const std::string_view first = in.Word();
    const bool first_is_tag =
        first.find('[') != std::string_view::npos || (!first.empty() && first.back() == ':');
    if (first_is_tag || !in.Take(' ')) {
        in.Seek(word_start);
    } else {
        out.host = first;
    }
    ReadTag(in, out);
    out.text = in.Rest();
    out.format = SyslogMessage::Format::kRfc3164;
    return true;
}

}  // namespace

SyslogMessage ParseSyslog(std::string_view input) {
    if (const size_t nul = input.find('\0'); nul != std::string_view::npos) {
        input = input.substr(0, nul);
    }
    if (!input.empty() && input.back() == '\n') input.remove_suffix(1);

    // One result, filled in place and returned without a copy: each form's parser leaves it
    // alone unless the form fits.
    SyslogMessage out;
    out.text = input;
    Cursor in(input);
    if (!in.Take('<')) return out;
    int pri = 0;
    size_t digits = 0;
    while (digits < 3 && IsDigit(in.Peek())) {
        pri = pri * 10 + (in.Peek() - '0');
        in.Seek(in.Pos() + 1);
        ++digits;
    }
    if (digits == 0 || pri > 191 || !in.Take('>')) return out;

    out.facility = pri / 8;
    out.severity = pri % 8;
    if (ParseRfc5424(in, out)) return out;
    if (ParseRfc3164(in, out)) return out;

    out.format = SyslogMessage::Format::kBare;
    out.text = in.Rest();
    // The line shows "TAG: MSG" again; the tag is taken for the routing.
    if (ReadTag(in, out)) out.text = in.Rest();
    return out;
}
