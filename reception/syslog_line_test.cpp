/*
 * Checks the channel and the exact line that Make produces, from message bytes through parsing and
 * routing to the composed text. The cases share one set of channels, one receive time and one
 * fixed time zone, so the expected stamps don't depend on the machine.
 */
#include "reception/syslog_line.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "tests/support/scoped_env.h"

namespace {

// The expected channel numbers are positions in these lists: "DB" and "Database" are 1. The host
// is stored without a domain, so the long-name case passes only if the message's host is
// shortened.
SyslogRoutes Routes() {
    SyslogRoutes routes;
    routes.prefixes = {"MA", "DB", "WB"};
    routes.captions = {"Main", "Database", "Web"};
    routes.local_hosts = {"desk-7", "localhost"};
    return routes;
}

// Receive time of the cases: 2026-12-14T10:00:00.250Z.
constexpr timespec kReceived{1797242400, 250000000};

TEST(SyslogLineTest, RoutesAndComposesLines) {
    // Local time one hour ahead of UTC, without daylight saving, for the whole test.
    testsupport::ScopedEnv zone("TZ", "XXX-1");
    // Makes the C library read the new TZ before localtime_r is used. POSIX offsets count west of
    // UTC, so "XXX-1" is one hour east: 10:00 UTC shows as 11:00.
    tzset();
    struct Case {
        const char* name;
        std::string message;
        int channel;
        std::string line;
    };
    // A stamp of 11:00:00.250 means the receive time was used. The 08:05:07.042Z message shows as
    // 09:05:07.042, while "Dec 14 09:05:07" has no zone and is printed unshifted.
    static const Case kCases[] = {
        {"MSGID picks the channel",
         "<14>1 2026-12-14T08:05:07.042Z desk-7 shop 12 DB - query took 3 ms", 1,
         "[09:05:07.042]:shop[12]: query took 3 ms"},
        {"MSGID before APP-NAME", "<14>1 - desk-7 web - DB - x", 1, "[11:00:00.250]:web: x"},
        {"APP-NAME equals a caption, case ignored", "<14>1 - desk-7 DATABASE - - - x", 1,
         "[11:00:00.250]:DATABASE: x"},
        {"TAG equals a caption", "<13>Dec 14 09:05:07 desk-7 web[77]: up", 2,
         "[09:05:07.000]:web[77]: up"},
        {"unknown application to channel 0", "<13>Dec 14 09:05:07 desk-7 cron: job", 0,
         "[09:05:07.000]:cron: job"},
        {"error level word", "<11>Dec 14 09:05:07 desk-7 web: disk full", 2,
         "[09:05:07.000]:ERROR web: disk full"},
        {"warning level word", "<12>1 - - web - - - slow", 2, "[11:00:00.250]:WARN web: slow"},
        {"critical, alert, emergency", "<10>x", 0, "[11:00:00.250]:CRITICAL x"},
        {"alert", "<9>x", 0, "[11:00:00.250]:FATAL x"},
        {"notice has no word", "<13>x", 0, "[11:00:00.250]:x"},
        {"other host shown", "<14>1 - build-3.lan api - - - ok", 0,
         "[11:00:00.250]:build-3.lan api: ok"},
        {"own host by its long name", "<14>1 - DESK-7.example.org api - - - ok", 0,
         "[11:00:00.250]:api: ok"},
        {"bare from Python", std::string("<11>Web: broken\0", 15), 2,
         "[11:00:00.250]:ERROR Web: broken"},
        {"another monitor's line as it is",
         "<14>1 2026-12-14T09:05:07.042+01:00 desk-2 logvane - WB - [09:05:07.042]:Starting", 2,
         "[09:05:07.042]:Starting"},
        {"not syslog kept whole", "MA,plain text", 0, "[11:00:00.250]:MA,plain text"},
        {"invalid UTF-8 replaced", "<14>\xFF", 0, "[11:00:00.250]:\xEF\xBF\xBD"},
    };
    // One maker and one `line` serve all the cases, so leftovers of an earlier line or a stale
    // cached second would show up as a mismatch.
    SyslogLineMaker maker(Routes());
    std::string line;
    for (const Case& c : kCases) {
        EXPECT_EQ(maker.Make(c.message, kReceived, line), c.channel) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
    }
    tzset();
}

TEST(SyslogLineTest, FirstMatchingChannelWins) {
    SyslogRoutes routes = Routes();
    // Channels 1 and 2 share a caption and the message has a nil MSGID, so the captions decide and
    // the lower index has to win.
    routes.captions = {"Main", "same", "same"};
    SyslogLineMaker maker(routes);
    std::string line;
    EXPECT_EQ(maker.Make("<14>1 - - same - - - x", kReceived, line), 1);
}

}  // namespace
