/*
 * Checks the framer's cutting, its memory bound and its behaviour on random input. Streams with
 * known messages go in at different piece sizes, since the result must not depend on where TCP
 * splits the bytes. The other tests compare byte totals and Held() with what was sent.
 */
#include "reception/syslog_framer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A new framer for each run keeps leftovers of one piece size out of the next. The messages are
// copied because their views end with the callback.
std::vector<std::string> FeedInPieces(const std::string& stream, size_t piece) {
    SyslogFramer framer;
    std::vector<std::string> messages;
    const SyslogFramer::OnMessage take = [&messages](std::string_view m) {
        messages.emplace_back(m);
    };
    for (size_t at = 0; at < stream.size(); at += piece)
        framer.Feed(stream.substr(at, piece), take);
    framer.Finish(take);
    return messages;
}

TEST(SyslogFramerTest, CutsBothFramingsAtEveryPieceSize) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> messages;
    };
    static const Case kCases[] = {
        {"octet counting", "5 <13>a11 <13>b\nc d e", {"<13>a", "<13>b\nc d e"}},
        {"LF framing", "<13>a\n<13>b\n", {"<13>a", "<13>b"}},
        {"NUL framing (Python)", std::string("<13>a\0<13>b\0", 12), {"<13>a", "<13>b"}},
        {"framings mixed", "3 <1>\n<2>x\n4 <3>y", {"<1>", "<2>x", "<3>y"}},
        {"blank lines skipped", "\n\n<1>a\n\n", {"<1>a"}},
        {"digits without a count", "123abc\n12x\n", {"123abc", "12x"}},
        {"last message without its end", "<1>a\n<1>b", {"<1>a", "<1>b"}},
        {"count too long for a count", "1234567890 x\n", {"1234567890 x"}},
    };
    for (const Case& c : kCases) {
        // Piece size 1 stops inside counts, messages and terminators; the largest size delivers
        // the whole stream in one call.
        for (size_t piece = 1; piece <= c.stream.size(); ++piece) {
            EXPECT_EQ(FeedInPieces(c.stream, piece), c.messages)
                << c.name << ", pieces of " << piece;
        }
    }
}

TEST(SyslogFramerTest, BoundsWhatItHolds) {
    const size_t max = SyslogFramer::kMaxMessage;
    // A counted frame longer than the limit is cut; the frame after it is still found.
    const std::string counted =
        std::to_string(max + 10) + " " + std::string(max + 10, 'x') + "2 ok";
    // The count is 262154: 262144 bytes come out as the first message, the last 10 are skipped,
    // and "2 ok" is read as a new frame.
    std::vector<std::string> messages = FeedInPieces(counted, 4096);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].size(), max);
    EXPECT_EQ(messages[1], "ok");
    // An endless line never makes the buffer hold more than one message.
    SyslogFramer framer;
    size_t taken = 0;
    for (int i = 0; i < 100; ++i) {
        framer.Feed(std::string(16384, 'y'), [&taken](std::string_view m) { taken += m.size(); });
        // Sixteen pieces of 16384 bytes make exactly 262144, which Cut hands on at once, so Held()
        // falls back to 0. After 100 pieces, six messages are out and 65536 bytes are held.
        EXPECT_LT(framer.Held(), max);
    }
    EXPECT_EQ(taken + framer.Held(), size_t{100} * 16384);
}

TEST(SyslogFramerTest, SurvivesMangledStreams) {
    // The fixed seed gives the same streams in every run, so a failing round can be repeated.
    std::mt19937 random(6587);
    static const char kAlphabet[] = "0123456789 <>\n\0x";
    for (int round = 0; round < 2000; ++round) {
        std::string stream(1 + random() % 200, ' ');
        // Minus 1 leaves out the literal's closing NUL but keeps the one written inside it, which
        // is a terminator to the framer.
        for (char& c : stream) c = kAlphabet[random() % (sizeof(kAlphabet) - 1)];
        size_t bytes = 0;
        SyslogFramer framer;
        const SyslogFramer::OnMessage take = [&bytes](std::string_view m) { bytes += m.size(); };
        for (size_t at = 0; at < stream.size(); at += 7) framer.Feed(stream.substr(at, 7), take);
        framer.Finish(take);
        // No message is made of bytes that were not sent.
        EXPECT_LE(bytes, stream.size()) << round;
        EXPECT_EQ(framer.Held(), 0u);
    }
}

}  // namespace
