/*
 * Tests ParseSyslog in two ways. A table compares the parsed fields of well-formed and rejected
 * messages with exact values; then cut and randomly damaged messages are parsed, where the right
 * fields are unknown and only general rules can be checked: views stay inside the input and the
 * numbers stay in range. The results are views, so each input string has to outlive the message
 * parsed from it.
 */
#include "reception/syslog_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Format = SyslogMessage::Format;

// 2026-12-14T08:05:07.042Z in milliseconds since the epoch.
constexpr int64_t kDec14 = 1797235507042;

TEST(SyslogParserTest, ReadsEachFormat) {
    struct Case {
        const char* name;
        std::string input;
        Format format;
        // The remainder of PRI divided by 8: 165 is 20 * 8 + 5, so 5.
        int severity;
        std::string host, app, procid, msgid, text;
        std::optional<int64_t> epoch_ms;
        int clock_hour;  // -1: no clock time
    };
    // Three inputs give kDec14: 08:05:07Z, 09:05:07+01:00 and 03:05:07-05:00 are the same instant,
    // and the fraction .042999 is cut to 42 ms, not rounded. Inputs with a NUL pass an explicit
    // length, since a string built from the bare literal would end at that NUL. In "<0013>x" the
    // parser stops after the digits "001" and finds '3' where '>' must be.
    static const Case kCases[] = {
        {"5424 full", "<165>1 2026-12-14T08:05:07.042Z desk-7 web 42 ID47 - hello",
         Format::kRfc5424, 5, "desk-7", "web", "42", "ID47", "hello", kDec14, -1},
        {"5424 offset", "<14>1 2026-12-14T09:05:07.042+01:00 h a - MA - [09:05:07.042]:Start",
         Format::kRfc5424, 6, "h", "a", "", "MA", "[09:05:07.042]:Start", kDec14, -1},
        {"5424 micro and minus", "<11>1 2026-12-14T03:05:07.042999-05:00 h a p m - x",
         Format::kRfc5424, 3, "h", "a", "p", "m", "x", kDec14, -1},
        {"5424 nil everything", "<13>1 - - - - - -", Format::kRfc5424, 5, "", "", "", "", "",
         std::nullopt, -1},
        {"5424 structured data skipped", "<13>1 - h a - - [ex@1 k=\"v \\] \\\" ]\"][b@2] after",
         Format::kRfc5424, 5, "h", "a", "", "", "after", std::nullopt, -1},
        {"5424 BOM removed", "<13>1 - h a - - - \xEF\xBB\xBFtext", Format::kRfc5424, 5, "h", "a",
         "", "", "text", std::nullopt, -1},
        {"5424 trailing LF removed once", "<13>1 - h a - - - two\n\n", Format::kRfc5424, 5, "h",
         "a", "", "", "two\n", std::nullopt, -1},
        {"3164 full", "<13>Dec 14 09:05:07 desk-7 myapp[123]: started", Format::kRfc3164, 5,
         "desk-7", "myapp", "123", "", "started", std::nullopt, 9},
        {"3164 padded day, no pid", "<12>Dec  4 23:59:59 host cron: job", Format::kRfc3164, 4,
         "host", "cron", "", "", "job", std::nullopt, 23},
        {"3164 without host", "<13>Feb 1 00:00:01 tag: text", Format::kRfc3164, 5, "", "tag", "",
         "", "text", std::nullopt, 0},
        {"3164 pid without colon", "<13>Feb 10 00:00:01 h d[7] text", Format::kRfc3164, 5, "h", "d",
         "7", "", "text", std::nullopt, 0},
        {"3164 no tag", "<13>Feb 10 00:00:01 h just words", Format::kRfc3164, 5, "h", "", "", "",
         "just words", std::nullopt, 0},
        {"3164 with RFC 3339 time", "<10>2026-12-14T08:05:07.042Z h kern: oops", Format::kRfc3164,
         2, "h", "kern", "", "", "oops", kDec14, -1},
        {"3164 NUL ends the message", std::string("<13>Dec 14 09:05:07 h t: a\0b", 28),
         Format::kRfc3164, 5, "h", "t", "", "", "a", std::nullopt, 9},
        {"bare with NUL (Python)", std::string("<11>boom\0", 9), Format::kBare, 3, "", "", "", "",
         "boom", std::nullopt, -1},
        {"bare with ident", "<14>worker[9]: ready", Format::kBare, 6, "", "worker", "9", "",
         "ready", std::nullopt, -1},
        {"bare empty", "<0>", Format::kBare, 0, "", "", "", "", "", std::nullopt, -1},
        {"bad 5424 falls back to bare", "<13>1 2026-13-01T00:00:00Z h a - - - x", Format::kBare, 5,
         "", "", "", "", "1 2026-13-01T00:00:00Z h a - - - x", std::nullopt, -1},
        {"PRI too big", "<192>x", Format::kNone, 0, "", "", "", "", "<192>x", std::nullopt, -1},
        {"PRI of four digits", "<0013>x", Format::kNone, 0, "", "", "", "", "<0013>x", std::nullopt,
         -1},
        {"no PRI", "MA,Starting", Format::kNone, 0, "", "", "", "", "MA,Starting", std::nullopt,
         -1},
        {"empty", "", Format::kNone, 0, "", "", "", "", "", std::nullopt, -1},
    };
    for (const Case& c : kCases) {
        const SyslogMessage m = ParseSyslog(c.input);
        EXPECT_EQ(m.format, c.format) << c.name;
        // Without a valid PRI there is no severity to compare; the 0 in those rows only fills the
        // column.
        if (c.format != Format::kNone) {
            EXPECT_EQ(m.severity, c.severity) << c.name;
        }
        // Compared by content, so an absent field and a nil "-" both equal "".
        EXPECT_EQ(m.host, c.host) << c.name;
        EXPECT_EQ(m.app, c.app) << c.name;
        EXPECT_EQ(m.procid, c.procid) << c.name;
        EXPECT_EQ(m.msgid, c.msgid) << c.name;
        EXPECT_EQ(m.text, c.text) << c.name;
        EXPECT_EQ(m.epoch_ms, c.epoch_ms) << c.name;
        EXPECT_EQ(m.clock.has_value(), c.clock_hour >= 0) << c.name;
        // EXPECT_EQ above does not stop the test, so the clock may still be missing here and must
        // be checked before it is read.
        if (m.clock && c.clock_hour >= 0) {
            EXPECT_EQ(m.clock->hour, c.clock_hour) << c.name;
        }
    }
}

// Every field the parser returns must lie inside the input it was given.
void ExpectInside(const SyslogMessage& m, std::string_view input, const std::string& what) {
    for (std::string_view field : {m.host, m.app, m.procid, m.msgid, m.text}) {
        // An empty field may be a default view with a null pointer, which would fail the
        // comparisons below though nothing was read.
        if (field.empty()) continue;
        ASSERT_GE(field.data(), input.data()) << what;
        // The end of a field may equal the end of the input, as it does for text that runs to the
        // last byte.
        ASSERT_LE(field.data() + field.size(), input.data() + input.size()) << what;
    }
}

TEST(SyslogParserTest, SurvivesEveryCutAndMangling) {
    // The seeds cover structured data with an escaped quote, a BOM and a trailing LF; the old time
    // with a padded day; an RFC 3339 time in the old form; and a bare message ending in NUL.
    static const std::vector<std::string> kSeeds = {
        "<165>1 2026-12-14T08:05:07.042Z desk-7 web 42 ID47 [a@1 k=\"v\\\"]\"] \xEF\xBB\xBFhi\n",
        "<13>Dec  4 09:05:07 desk-7 myapp[123]: started\n",
        "<10>2026-12-14T08:05:07.042+01:00 h kern[1]: oops",
        std::string("<11>worker: boom\0", 17),
    };
    // Every prefix (the message cut at every length), in a buffer of exactly that length so
    // that a read past the end is caught by the sanitizers.
    for (const std::string& seed : kSeeds) {
        // Runs from the empty string up to and including the whole seed.
        for (size_t length = 0; length <= seed.size(); ++length) {
            const std::string cut = seed.substr(0, length);
            ExpectInside(ParseSyslog(cut), cut, "cut at " + std::to_string(length));
        }
    }
    // Random bytes replaced, dropped and repeated, from a fixed seed.
    std::mt19937 random(23);
    // Mostly bytes that mean something to the parser, so that a replacement often breaks or forges
    // a delimiter, digit or escape.
    static const char kAlphabet[] = "<>0123456789 -:[]\"\\ZT.+\n\0abc\xEF\xBB\xBF";
    // The generator's sequence is fixed by the C++ standard, so a reported round number leads to
    // the same input on the next run. Each of the four seeds gets 5000 rounds.
    for (int round = 0; round < 20000; ++round) {
        std::string mangled = kSeeds[static_cast<size_t>(round) % kSeeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        // An erase can leave nothing, and the modulo by the size below would then divide by zero.
        for (int e = 0; e < edits && !mangled.empty(); ++e) {
            const size_t at = random() % mangled.size();
            switch (random() % 3) {
                case 0:
                    // The size minus one leaves out the literal's own terminator; the NUL written
                    // inside the alphabet can still be picked.
                    mangled[at] = kAlphabet[random() % (sizeof(kAlphabet) - 1)];
                    break;
                case 1:
                    // Takes out 1 to 8 bytes; near the end, erase stops at the last byte.
                    mangled.erase(at, 1 + random() % 8);
                    break;
                default:
                    // Repeats 1 to 8 bytes in place. substr makes a copy first, so the string is
                    // not inserted from its own moving storage.
                    mangled.insert(at, mangled.substr(at, 1 + random() % 8));
            }
        }
        const SyslogMessage m = ParseSyslog(mangled);
        ExpectInside(m, mangled, "round " + std::to_string(round));
        if (m.format != Format::kNone) {
            // The largest accepted PRI is 191, which gives facility 191 / 8 = 23 and severity 191
            // % 8 = 7.
            EXPECT_LE(m.severity, 7);
            EXPECT_LE(m.facility, 23);
        }
    }
}

}  // namespace
