/*
 * Feeds known texts to the message manager and compares the lines that arrive in the file, page
 * and merged buffers. MakeSettings prepares the channels, Take empties a buffer, and MarkStamps
 * replaces the clock's part of a line so that it can be compared with fixed text. Where order
 * under contention matters, a consumer thread drains the file buffers while the test thread routes
 * and commits. The temporary folder is made before the manager in these tests, so it still exists
 * when the manager's destructor writes out pending lines.
 */
#include "reception/msg_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

namespace {

// The pattern has no anchors, so each use decides whether it must match the whole text or only its
// start.
const std::regex kStamp(R"(\[\d\d:\d\d:\d\d\.\d\d\d\]:)");

// A record whose channels use `prefixes` (LogMax = number of channels in use), with the log
// root in a temporary folder (nothing is written there by routing).
CSetting MakeSettings(const std::string& root, const std::vector<std::string>& prefixes,
                      int log_max = -1) {
    CSetting s;
    SetDefaultSettings(s);
    s.LogRoot = root;
    for (size_t i = 0; i < prefixes.size(); ++i) {
        s.Log[i].Prefix = prefixes[i];
        // Each channel gets a folder of its own; the destruction test looks for its file in "CH0".
        s.Log[i].DirName = "CH" + std::to_string(i);
    }
    // A smaller `log_max` leaves the later prefixes configured but out of use, which is how the
    // tests check that they are not matched.
    s.LogMax = log_max >= 0 ? log_max : static_cast<int>(prefixes.size());
    return s;
}

// Empties the buffer, so a second call returns only what was added in between.
std::vector<std::string> Take(UtilsLib::CSafetyStrBuffer& buffer) {
    std::vector<std::string> lines;
    // The largest size_t serves as "no limit".
    buffer.TakeUpTo(static_cast<size_t>(-1), lines);
    return lines;
}

// Lines with a leading stamp written as "<S>", so that a table can state them.
std::vector<std::string> MarkStamps(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        std::smatch m;
        // Only a stamp at the very start is replaced; one inside the text would remain and make
        // the comparison fail.
        if (std::regex_search(line, m, kStamp, std::regex_constants::match_continuous)) {
            // The match refers into `line`, so its length and the rest of the text are read before
            // the assignment replaces the string.
            line = "<S>" + line.substr(m.length());
        }
    }
    return lines;
}

TEST(CMsgManagerTest, RoutesMarkersStampsAndBlankLines) {
    struct Case {
        const char* name;
        std::vector<std::string> prefixes;
        int log_max;
        std::string text;
        // The one channel expected to receive the text; the others must stay empty.
        int channel;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> ma = {"MA"};
    const std::vector<std::string> two = {"AB", "CD"};
    // Some rows depend on the order of the steps. "$@$,a\n\n" first loses its final LF as a stamp
    // request, then the marker cancels the stamp, and the LF that is left makes one empty line. An
    // empty prefix gives the marker ",", which matches only a text that is a single comma. The
    // non-ASCII prefix has two characters in five bytes, so with its comma six bytes are removed
    // although three characters are compared.
    static const Case kCases[] = {
        {"marker and stamp", ma, -1, "MA,Starting\n", 0, {"<S>Starting"}},
        {"marker without LF", ma, -1, "MA,Starting", 0, {"Starting"}},
        {"no marker", ma, -1, "Hello", 0, {"Hello"}},
        {"second channel", two, -1, "CD,x", 1, {"x"}},
        {"case-sensitive", two, -1, "cd,x", 0, {"cd,x"}},
        {"only below LogMax", two, 1, "CD,x", 0, {"CD,x"}},
        {"lowest index wins", {"MA", "EQ", "EQ"}, -1, "EQ,y", 1, {"y"}},
        {"marker without comma", ma, -1, "MA Starting", 0, {"MA Starting"}},
        {"no-stamp marker", ma, -1, "$@$,Hello\n", 0, {"Hello"}},
        {"no-stamp after channel", two, -1, "CD,$@$,Hello\n", 1, {"Hello"}},
        {"no-stamp inside body", ma, -1, "x$@$,Hello", 0, {"x$@$,Hello"}},
        {"no-stamp before blank lines", ma, -1, "$@$,a\n\n", 0, {"a", ""}},
        {"blank lines", ma, -1, "body\n\n\n", 0, {"<S>body", "", ""}},
        {"only marker and LF", ma, -1, "MA,\n", 0, {"<S>"}},
        {"only LF", ma, -1, "\n", 0, {"<S>"}},
        {"only LFs", ma, -1, "\n\n", 0, {"<S>", ""}},
        {"CR before LF kept", ma, -1, "text\r\n", 0, {"<S>text\r"}},
        {"inner LF kept", ma, -1, "a\nb", 0, {"a\nb"}},
        {"empty text", ma, -1, "", 0, {""}},
        {"one character", ma, -1, "M", 0, {"M"}},
        {"prefix without comma", ma, -1, "MA", 0, {"MA"}},
        {"empty prefix: a lone comma", {"MA", ""}, -1, ",", 1, {""}},
        {"empty prefix: more text", {"MA", ""}, -1, ",x", 0, {",x"}},
        {"one-character prefix", {"MA", "X"}, -1, "X,", 1, {""}},
        {"one-character prefix: more text", {"MA", "X"}, -1, "X,y", 0, {"X,y"}},
        {"non-ASCII prefix",
         {"MA", "\xC3\xA9\xE2\x82\xAC"},
         -1,
         "\xC3\xA9\xE2\x82\xAC,hi\n",
         1,
         {"<S>hi"}},
        {"non-ASCII text, no marker",
         ma,
         -1,
         "\xC3\xA9\xE2\x82\xAC,hi",
         0,
         {"\xC3\xA9\xE2\x82\xAC,hi"}},
        {"replacement characters kept", ma, -1, "MA,\xEF\xBF\xBD!", 0, {"\xEF\xBF\xBD!"}},
    };
    testsupport::TempDir dir;
    for (const Case& c : kCases) {
        // A new manager for each row starts with a last key of 0, so key 1 counts as new and a
        // stamp can be made.
        CMsgManager manager(MakeSettings(dir.Path(), c.prefixes, c.log_max));
        UtilsLib::CSafetyStrBuffer page;
        // The page is attached to the expected channel only, so a text routed elsewhere leaves it
        // empty and the last check fails.
        manager.SetPageBuffer(c.channel, &page);
        manager.RouteMessage(c.text, 1);
        for (int i = 0; i < manager.GetChannelCount(); ++i) {
            const std::vector<std::string> got = MarkStamps(Take(manager.GetFileBuffer(i)));
            if (i == c.channel) {
                EXPECT_EQ(got, c.lines) << c.name;
            } else {
                EXPECT_TRUE(got.empty()) << c.name << ": channel " << i;
            }
        }
        EXPECT_EQ(MarkStamps(Take(page)), c.lines) << c.name << ": page";
    }
}

TEST(CMsgManagerTest, OneStampPerKey) {
    testsupport::TempDir dir;
    CMsgManager manager(MakeSettings(dir.Path(), {"MA"}));
    manager.RouteMessage("a\n", 7);
    // The pause is much longer than the stamp's resolution of one millisecond, so a stamp made
    // anew for "b" would differ from the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    manager.RouteMessage("b\n", 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    manager.RouteMessage("c\n", 8);
    const std::vector<std::string> lines = Take(manager.GetFileBuffer(0));
    ASSERT_EQ(lines.size(), 3u);
    // Cutting off the one-letter body leaves the stamp alone.
    const std::string first = lines[0].substr(0, lines[0].size() - 1);
    EXPECT_EQ(lines[1], first + "b") << "the same key shares its stamp";
    EXPECT_NE(lines[2], first + "c") << "a new key gets a stamp of its own";
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\]:c)")));
}

TEST(CMsgManagerTest, FormatsTheStamp) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 7 March 2024.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    // Lets mktime work out whether daylight saving time applies, so that the hour comes back as 9
    // in the local zone.
    local.tm_isdst = -1;
    // One nanosecond short of 43 ms: rounding would give .043, cutting off gives the expected
    // .042.
    const timespec at{std::mktime(&local), 42 * 1000000 + 999999};
    EXPECT_EQ(CMsgManager::FormatTimestamp(at), "[09:05:07.042]:");
    EXPECT_TRUE(std::regex_match(CMsgManager::FormatTimestamp(), kStamp));
}

TEST(CMsgManagerTest, StartAndStopLinesGoToEveryChannel) {
    testsupport::TempDir dir;
    // Three prefixes but a LogMax of 2, so the third channel is out of use and gets neither line.
    CMsgManager manager(MakeSettings(dir.Path(), {"AB", "CD", "EF"}, 2));
    UtilsLib::CSafetyStrBuffer page1;
    // Only channel 1 has a page; channel 0 shows that the file buffer gets its lines without one.
    manager.SetPageBuffer(1, &page1);
    manager.WriteStartLine(212992, 1310720);
    manager.WriteStopLine();
    const std::vector<std::string> want = {
        "<S>***** Logging Start on Logvane ***** Buff Size:[212992] -> [1310720]",
        "<S>_____ Logging Stop on Logvane  _____"};
    EXPECT_EQ(MarkStamps(Take(manager.GetFileBuffer(0))), want);
    EXPECT_EQ(MarkStamps(Take(manager.GetFileBuffer(1))), want);
    EXPECT_EQ(MarkStamps(Take(page1)), want);
    EXPECT_EQ(manager.GetChannelCount(), 2);
    // Both lines raise the total and the own count alike, which leaves 2 lines in all and 0 sent.
    EXPECT_EQ(manager.GetLineCount(1), 2u);
    EXPECT_EQ(manager.GetSentLineCount(1), 0u) << "the monitor's own lines were not sent";
}

TEST(CMsgManagerTest, DropMarkerGoesToTheFirstChannelInOrder) {
    testsupport::TempDir dir;
    CMsgManager manager(MakeSettings(dir.Path(), {"AB", "CD"}, 2));
    UtilsLib::CSafetyStrBuffer page0;
    manager.SetPageBuffer(0, &page0);
    // All four entries share one batch, so the marker's place between "before" and "after" comes
    // from the order of routing and not from separate commits.
    CRouteBatch batch;
    manager.RouteToBatch("before", 1, batch);
    manager.AddDropMarker(1234, batch);
    manager.RouteToBatch("after", 2, batch);
    manager.RouteToBatch("CD,other", 3, batch);
    ASSERT_TRUE(manager.CommitBatch(batch));
    const std::vector<std::string> want = {
        "before", "<S>***** 1234 datagrams dropped by the system *****", "after"};
    EXPECT_EQ(MarkStamps(Take(manager.GetFileBuffer(0))), want);
    EXPECT_EQ(MarkStamps(Take(page0)), want);
    // The marker belongs to channel 0 alone, although channel 1 has lines in the same batch.
    EXPECT_EQ(Take(manager.GetFileBuffer(1)), std::vector<std::string>{"other"});
    EXPECT_EQ(manager.GetLineCount(0), 3u);
    EXPECT_EQ(manager.GetLineCount(1), 1u);
    EXPECT_EQ(manager.GetSentLineCount(0), 2u) << "the drop marker is the monitor's own";
    EXPECT_EQ(manager.GetSentLineCount(1), 1u);
}

TEST(CMsgManagerTest, DestructionWritesPendingLinesToTheFiles) {
    testsupport::TempDir dir;
    {
        CMsgManager manager(MakeSettings(dir.Path(), {"MA"}));
        manager.RouteMessage("MA,first", 1);
        manager.RouteMessage("second\r", 2);
    }
    std::vector<std::string> names;
    UtilsLib::ListFilesIn(dir / "CH0", "*.log", names);
    ASSERT_EQ(names.size(), 1u);
    // The CR of "second\r" is part of its line, and the file adds its own CR and LF after it,
    // hence two CRs before the LF.
    EXPECT_EQ(testsupport::TempDir::Read(dir / ("CH0/" + names[0])), "first\r\nsecond\r\r\n");
}

// Lines that a busy buffer could not take stay in the batch and reach it later, in order,
// once each, while a consumer drains the buffer at the same time.
TEST(CMsgManagerTest, CommitsWithoutWaitingKeepOrderUnderContention) {
    testsupport::TempDir dir;
    CMsgManager manager(MakeSettings(dir.Path(), {"MA"}));
    UtilsLib::CSafetyStrBuffer page;
    manager.SetPageBuffer(0, &page);
    const int kTotal = 20000;
    std::atomic<bool> done{false};
    std::vector<std::string> taken;
    // Small portions make the consumer take the lock again and again, which gives the commits
    // below a chance to find it held.
    std::thread consumer([&] {
        while (!done) manager.GetFileBuffer(0).TakeUpTo(7, taken);
    });
    CRouteBatch batch;
    int left_held = 0;
    for (int i = 0; i < kTotal; ++i) {
        // The texts have no final LF, so the lines carry no stamp and can be compared with the
        // plain number. Keys start at 1.
        manager.RouteToBatch(std::to_string(i), static_cast<uint32_t>(i + 1), batch);
        // How often this happens depends on the scheduling, so the number is only shown when a
        // check fails and is not checked itself.
        if (!manager.CommitBatch(batch, false)) ++left_held;
    }
    // The waiting commit delivers whatever the last attempt left behind; after it the batch must
    // be empty.
    EXPECT_TRUE(manager.CommitBatch(batch, true));
    EXPECT_EQ(batch.held, 0u);
    done = true;
    // `taken` belongs to the consumer until it has ended; only then may this thread add the
    // remaining lines to it.
    consumer.join();
    manager.GetFileBuffer(0).TakeUpTo(kTotal, taken);
    std::vector<std::string> shown;
    page.TakeUpTo(kTotal, shown);
    ASSERT_EQ(taken.size(), static_cast<size_t>(kTotal)) << left_held << " commits held lines";
    EXPECT_EQ(manager.GetLineCount(0), static_cast<uint64_t>(kTotal)) << "held lines count once";
    ASSERT_EQ(shown.size(), static_cast<size_t>(kTotal));
    for (int i = 0; i < kTotal; ++i) {
        EXPECT_EQ(taken[i], std::to_string(i));
        EXPECT_EQ(shown[i], std::to_string(i));
    }
}

// Random datagram texts, and one text cut at every length, through the routing: every text
// yields its lines in exactly one channel, all valid UTF-8, and nothing crashes.
TEST(CMsgManagerTest, FuzzedTextsYieldWholeLines) {
    testsupport::TempDir dir;
    // The prefixes cover the unusual markers: one non-ASCII character, none at all, a single
    // letter, and "MA" a second time, which the first channel hides.
    CMsgManager manager(MakeSettings(dir.Path(), {"MA", "\xC3\xA9", "", "X", "MA"}));
    // The fixed seed repeats the same random numbers in each run, so a failing text can be
    // produced again.
    std::mt19937 random(12345);
    // Besides the characters with a meaning for routing, it holds bytes that are not valid UTF-8
    // alone, and picking single bytes also tears the two-byte character apart.
    const std::string alphabet = "MAX,$@\n\r\xC3\xA9\x80\xFF ab";
    std::vector<std::string> texts;
    const std::string sample = "MA,$@$,\xC3\xA9 body\r\n\n\n";
    // Includes the empty text and the full sample; one of the cuts falls inside the two-byte
    // character.
    for (size_t n = 0; n <= sample.size(); ++n) texts.push_back(sample.substr(0, n));
    for (int i = 0; i < 3000; ++i) {
        std::string bytes(random() % 24, ' ');
        for (char& b : bytes) b = alphabet[random() % alphabet.size()];
        texts.push_back(bytes);
    }
    uint32_t key = 0;
    CRouteBatch batch;
    for (const std::string& raw : texts) {
        // Routing expects valid UTF-8, so the raw bytes are repaired first and the line count
        // below is worked out from the repaired text.
        const std::string text = UtilsLib::CStringUtil::ToValidUtf8(raw);
        manager.RouteToBatch(text, ++key, batch);
        int channels = 0;
        size_t lines = 0;
        for (int i = 0; i < manager.GetChannelCount(); ++i) {
            if (batch.channels[i].file.Empty()) continue;
            ++channels;
            std::vector<std::string> taken;
            // Takes the lines straight from the batch, before any buffer is involved, so each
            // round sees its own text only.
            lines += batch.channels[i].file.TakeUpTo(SIZE_MAX, taken);
            for (const std::string& line : taken) {
                EXPECT_TRUE(UtilsLib::CStringUtil::IsValidUtf8(line)) << text;
            }
        }
        EXPECT_EQ(channels, 1) << text;
        // One message line plus one empty line per LF beyond the stamp request.
        size_t trailing = 0;
        while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
        // "a\n\n\n" ends in three LFs: one asks for the stamp and two make empty lines, so with
        // the message there are 3 lines. With no LF or a single one there is just the message.
        EXPECT_EQ(lines, std::max<size_t>(1, trailing)) << text;
        // The file lists are already empty, yet the channel's bit is still set; the commit has to
        // clear it.
        manager.CommitBatch(batch);
        EXPECT_EQ(batch.used, 0u);
    }
}

}  // namespace

namespace {

// The line sink sees exactly the lines of each channel's file, in the file's order, while the
// receive side commits without waiting, a consumer drains the file buffer and another thread
// writes the start line at the same time; each line comes with its receive time, which is
// also the time of its stamp.
TEST(CMsgManagerTest, LineSinkSeesEachFileInItsOwnOrderWithReceiveTimes) {
    testsupport::TempDir dir;
    CMsgManager manager(MakeSettings(dir.Path(), {"MA", "CD"}));
    std::mutex lock;
    // Filled by the sink only, so it can be compared with what the consumer took from the file
    // buffers.
    std::array<std::vector<std::string>, 2> seen;
    std::vector<std::pair<std::string, int64_t>> timed;
    manager.SetLineSink([&](int channel, const std::vector<std::string_view>& lines,
                            const std::vector<int64_t>& times) {
        // The sink runs on the test thread and on the window thread. Each file buffer has its own
        // lock, so calls for different channels can overlap, and both add to `timed`.
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_EQ(lines.size(), times.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            // The views end with the call, so the text is copied into strings.
            seen[channel].emplace_back(lines[i]);
            timed.emplace_back(lines[i], times[i]);
        }
    });

    const int kTotal = 20000;
    std::atomic<bool> done{false};
    std::array<std::vector<std::string>, 2> taken;
    std::thread consumer([&] {
        while (!done) {
            manager.GetFileBuffer(0).TakeUpTo(7, taken[0]);
            manager.GetFileBuffer(1).TakeUpTo(5, taken[1]);
        }
    });
    // The start lines may land anywhere among the routed lines, so the test compares the sink's
    // order with the file's and expects no fixed position.
    std::thread window([&] { manager.WriteStartLine(1, 2); });
    CRouteBatch batch;
    std::array<size_t, 2> expected = {2, 2};  // start and stop lines
    for (int i = 0; i < kTotal; ++i) {
        // Every third datagram asks for a stamp and one blank line.
        const std::string text =
            (i % 2 ? "CD," : "MA,") + std::to_string(i) + (i % 3 ? "" : "\n\n");
        // For i = 0 the text "MA,0\n\n" gives a stamped line and an empty one, so 2 is added; for
        // i = 1 "CD,1" gives one line without a stamp.
        expected[i % 2] += i % 3 ? 1 : 2;
        manager.RouteToBatch(text, static_cast<uint32_t>(i + 1), batch);
        manager.CommitBatch(batch, false);
    }
    EXPECT_TRUE(manager.CommitBatch(batch, true));
    window.join();
    // Written while the consumer still runs, but after the last commit and the start lines, so it
    // is the last line of each channel.
    manager.WriteStopLine();
    done = true;
    consumer.join();
    for (int c = 0; c < 2; ++c) {
        // Adds what the consumer left behind to what it took, which completes the file's order.
        manager.GetFileBuffer(c).TakeUpTo(static_cast<size_t>(-1), taken[c]);
        EXPECT_EQ(seen[c], taken[c]) << "channel " << c;
        EXPECT_EQ(taken[c].size(), expected[c]) << "channel " << c;
    }

    for (const auto& [line, time_ms] : timed) {
        std::smatch m;
        // Lines that did not ask for a stamp have nothing to compare with their time.
        if (!std::regex_search(line, m, kStamp, std::regex_constants::match_continuous)) continue;
        // Splits the milliseconds again: 1234 ms becomes 1 s and 234000000 ns. The stamp shows no
        // finer part, so formatting this time must give the same text.
        const timespec at{static_cast<time_t>(time_ms / 1000), (time_ms % 1000) * 1000000};
        ASSERT_EQ(m.str(), CMsgManager::FormatTimestamp(at)) << line;
    }
}

}  // namespace

namespace {

// The merged page's buffer gets every channel's lines in the order they were routed across
// channels, even within one batch that commits channel by channel, each with its channel's
// tag byte last; blank-line feeds, drop markers and start lines included.
TEST(CMsgManagerTest, MergedPageGetsEveryChannelInRoutedOrder) {
    using namespace std::string_literals;
    testsupport::TempDir dir;
    CMsgManager manager(MakeSettings(dir.Path(), {"AB", "CD", "EF"}));
    UtilsLib::CSafetyStrBuffer page1;
    UtilsLib::CSafetyStrBuffer merged;
    // Only channel 1 has a page of its own; the merged page must get the lines of the other two
    // channels as well.
    manager.SetPageBuffer(1, &page1);
    manager.SetMergedPageBuffer(&merged);
    CRouteBatch batch;
    // The batch starts with channel 2 and returns to it at the end. A merged page filled channel
    // by channel would show both of its lines last and fail the comparison.
    manager.RouteToBatch("EF,third channel", 1, batch);
    manager.RouteToBatch("CD,second\n\n", 2, batch);
    manager.RouteToBatch("no marker: first channel", 3, batch);
    manager.AddDropMarker(7, batch);
    manager.RouteToBatch("EF,third again", 4, batch);
    ASSERT_TRUE(manager.CommitBatch(batch));
    manager.WriteStartLine(1, 2);

    const std::vector<std::string> lines = MarkStamps(Take(merged));
    // The `s` suffix keeps the full length of each literal; as a C string, the tag of channel 0
    // would be lost at the NUL.
    const std::vector<std::string> expected = {
        "third channel\x02"s,
        "<S>second\x01"s,
        "\x01"s,
        "no marker: first channel\0"s,
        "<S>***** 7 datagrams dropped by the system *****\0"s,
        "third again\x02"s,
    };
    // Stops the test before the loops below index past the end.
    ASSERT_GE(lines.size(), expected.size() + 3);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
    // The start line of each channel, in channel order.
    for (size_t i = 0; i < 3; ++i) {
        const std::string& start = lines[expected.size() + i];
        EXPECT_EQ(start.rfind("<S>***** Logging Start", 0), 0u) << start;
        // WriteStartLine goes through the channels from 0 upwards, so the tag of each start line
        // equals its position.
        EXPECT_EQ(start.back(), static_cast<char>(i));
    }
    // The channel's own page gets its lines as before, without tags.
    const std::vector<std::string> own = MarkStamps(Take(page1));
    // The stamped line, its empty line and the start line; the drop marker went to channel 0.
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[0], "<S>second");
    EXPECT_EQ(own[1], "");
}

}  // namespace
