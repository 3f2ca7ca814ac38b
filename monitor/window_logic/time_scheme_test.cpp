/*
 * Checks the stamp parser and the time arithmetic, first with tables of exact texts and then with
 * random damage. The tables fix the sign, the borrowing and the trailing space of the seconds
 * text. The random test feeds the parser's result straight into the subtraction, so that both meet
 * the same broken input.
 */
#include "monitor/window_logic/time_scheme.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace monitor {
namespace {

TEST(ParseLineTimeTest, AcceptsBracketsAndBracesAtTheirPlaces) {
    struct Case {
        const char* line;
        const char* time;
    };
    // The closing bracket must be the fourteenth code point: "[9:05:07.042]:" has a colon there
    // and fails. The last row passes with 16 bytes, since each accented letter is two bytes but
    // one code point.
    const Case cases[] = {
        {"[09:05:07.042]:Starting", "09:05:07.042"},
        {"[09:05:07.042]", "09:05:07.042"},
        {"{12:00:00.000} x", "12:00:00.000"},
        {"[ab:cd:ef.ghi]", "ab:cd:ef.ghi"},
        {"[09:05:07.042}", ""},
        {"{09:05:07.042]", ""},
        {"[09:05:07.04]", ""},
        {"[9:05:07.042]:", ""},
        {"Starting", ""},
        {"", ""},
        {"[\xC3\xA9\xC3\xA9:00:00.000]", "\xC3\xA9\xC3\xA9:00:00.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseLineTime(c.line), c.time) << c.line;
}

TEST(ComputeElapsedTest, FormatsSignedDifferenceOfTheDay) {
    struct Case {
        const char* start;
        const char* end;
        const char* time;
        const char* seconds;
    };
    // A pair across midnight comes out negative: 23:59:58 is 82800 + 3540 + 58 = 86398 seconds. In
    // the last row the hours stop at 2147483647, and times 3600 that is 7730941129200.
    const Case cases[] = {
        {"10:00:00.500", "10:00:02.250", "00:00:01.750", "1.750[sec] "},
        {"10:00:00.500", "09:59:59.000", "-00:00:01.500", "-1.500[sec] "},
        {"23:59:59.000", "00:00:01.000", "-23:59:58.000", "-86398.000[sec] "},
        {"08:15:00.000", "08:15:00.000", "00:00:00.000", "0.000[sec] "},
        {"00:00:00.000", "01:02:03.004", "01:02:03.004", "3723.004[sec] "},
        {"01:02:03.004", "00:00:00.000", "-01:02:03.004", "-3723.004[sec] "},
        {"ab:cd:ef.ghi", "00:00:01.000", "00:00:01.000", "1.000[sec] "},
        {"", "", "00:00:00.000", "0.000[sec] "},
        {"00:00:00.000", "99999999999:00:00.000", "2147483647:00:00.000",
         "7730941129200.000[sec] "},
    };
    for (const Case& c : cases) {
        const Elapsed e = ComputeElapsed(c.start, c.end);
        EXPECT_EQ(e.time, c.time) << c.start << " -> " << c.end;
        EXPECT_EQ(e.seconds, c.seconds) << c.start << " -> " << c.end;
    }
}

// Stamps come from whatever a sender put at the start of its line: mangled and cut input must
// never crash the parser or the arithmetic.
TEST(ComputeElapsedTest, SurvivesMangledAndCutStamps) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const std::string alphabet = "0123456789:.-+[]{} \xC3\xA9\xFF";
    for (int round = 0; round < 300; ++round) {
        std::string line = "[12:34:56.789]:body";
        for (char& c : line) {
            // Bytes are replaced singly, so halves of a two-byte character and the invalid 0xFF
            // turn up and break the UTF-8.
            if (rng() % 3 == 0) c = alphabet[rng() % alphabet.size()];
        }
        for (size_t len = 0; len <= line.size(); ++len) {
            const std::string cut = line.substr(0, len);
            const std::string t = ParseLineTime(cut);
            // Twelve code points take at least twelve bytes, and more when some are not ASCII.
            EXPECT_TRUE(t.empty() || t.size() >= 12u);
            // The raw cut line serves as the end time, so the arithmetic also sees brackets and
            // body text.
            const Elapsed e = ComputeElapsed(t, cut);
            EXPECT_FALSE(e.seconds.empty());
        }
    }
}

}  // namespace
}  // namespace monitor
