#include "relay/syslog_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets the process's time zone for one test and restores it afterwards.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        const char* old = std::getenv("TZ");
        if (old != nullptr) m_old = old;
        m_had = old != nullptr;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (m_had) {
            ::setenv("TZ", m_old.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// 2024-03-07 08:05:07.042 UTC.
constexpr int64_t kTimeMs = 1709798707042;

TEST(SyslogFormatterTest, TimeIsLocalWithMillisecondsAndOffset) {
    struct Case {
        const char* zone;
        int64_t time_ms;
        const char* expected;
    };
    static const Case kCases[] = {
        {"UTC0", kTimeMs, "2024-03-07T08:05:07.042+00:00"},
        {"<+0530>-5:30", kTimeMs, "2024-03-07T13:35:07.042+05:30"},
        {"<-0330>3:30", kTimeMs, "2024-03-07T04:35:07.042-03:30"},
        {"UTC0", kTimeMs - 42, "2024-03-07T08:05:07.000+00:00"},
        {"UTC0", kTimeMs + 957, "2024-03-07T08:05:07.999+00:00"},
        {"UTC0", -1, "1969-12-31T23:59:59.999+00:00"},
    };
    for (const Case& c : kCases) {
        ZoneGuard zone(c.zone);
        EXPECT_EQ(CSyslogFormatter::FormatTime(c.time_ms), c.expected) << c.zone;
    }
}

TEST(SyslogFormatterTest, MessageCarriesEveryHeaderFieldAndTheTextUnchanged) {
    ZoneGuard zone("UTC0");
    CSyslogFormatter formatter("desk-7");
    std::string out;
    formatter.Append(kTimeMs, "MA", "[09:05:07.042]:Starting", out);
    EXPECT_EQ(out,
              "<14>1 2024-03-07T08:05:07.042+00:00 desk-7 logvane - MA - [09:05:07.042]:Starting");

    // The text keeps inner line ends, CR and any UTF-8; the next second formats afresh.
    out.clear();
    formatter.Append(kTimeMs + 1000, "-", "a\nb\r\xC3\xA9", out);
    EXPECT_EQ(out, "<14>1 2024-03-07T08:05:08.042+00:00 desk-7 logvane - - - a\nb\r\xC3\xA9");
}

TEST(SyslogFormatterTest, HeaderFieldsHoldOnlyPrintableAscii) {
    struct Case {
        std::string text;
        size_t max_size;
        const char* expected;
    };
    static const Case kCases[] = {
        {"MA", 32, "MA"},
        {"", 32, "-"},
        {"A B", 32, "A_B"},
        {std::string("a\0b", 3), 32, "a_b"},
        {"abcdef", 4, "abcd"},
        // Each UTF-8 character becomes one '_', whatever its length in bytes.
        {"\xC3\x84"
         "B",
         32, "_B"},               // Ä
        {"\xC3\xA9x", 32, "_x"},  // é
        {"\xE2\x82\xAC"
         "1",
         32, "_1"},                                      // €
        {"\xF0\x9F\x98\x80", 32, "_"},                   // U+1F600
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84", 3, "___"},  // the cut counts characters
        // A byte that starts no well-formed character is a character of its own.
        {"\xC3", 32, "_"},
        {"\xC3"
         "B",
         32, "_B"},
        {"\xE2\x82"
         "x",
         32, "__x"},
        {"\x80\xBF", 32, "__"},
        {"\xFF\xFE", 32, "__"},
        {"\xC0\x80", 32, "__"},            // overlong
        {"\xED\xA0\x80", 32, "___"},       // a surrogate
        {"\xF4\x90\x80\x80", 32, "____"},  // beyond U+10FFFF
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(CSyslogFormatter::HeaderField(c.text, c.max_size), c.expected) << c.text;
    }
    EXPECT_NE(CSyslogFormatter::LocalHostName(), "");
}

// Cut at every length (mid-character included), a field stays printable ASCII of at most its
// size, one '_' per character.
TEST(SyslogFormatterTest, HeaderFieldOfEveryPrefixIsPrintableAndBounded) {
    const std::string text = "A\xC3\x84 \xE2\x82\xAC\xF0\x9F\x98\x80z\xFF";
    for (size_t length = 0; length <= text.size(); ++length) {
        for (size_t max_size : {size_t{1}, size_t{3}, size_t{32}}) {
            const std::string field =
                CSyslogFormatter::HeaderField(text.substr(0, length), max_size);
            EXPECT_LE(field.size(), std::max<size_t>(max_size, 1)) << length;
            for (char c : field) EXPECT_TRUE(c >= 33 && c <= 126) << length;
        }
    }
    EXPECT_EQ(CSyslogFormatter::HeaderField(text, 32), "A____z_");
}

}  // namespace
