/*
 * Checks the paging rules for a flooded log page, mostly through TakeFlushBatch. Lines wait in a
 * CSafetyStrBuffer, each call takes a bounded batch from it, and Apply plays the page's model by
 * emptying the list if told to and then appending. The caller passes the list's current size (and,
 * in one test, its bytes) into every call, so a batch has to be applied before the next one is
 * taken. Further tests bound the waiting lines themselves, including under a concurrent sender,
 * and cover the refresh schedule, the text search and the search history.
 */
#include "monitor/window_logic/page_logic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace monitor {
namespace {

std::vector<std::string> Numbered(size_t first, size_t count) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) lines.push_back("line " + std::to_string(first + i));
    return lines;
}

void Fill(UtilsLib::CSafetyStrBuffer& pending, size_t first, size_t count) {
    std::vector<std::string> lines = Numbered(first, count);
    pending.AddBatch(lines);
}

// Applies a batch to a list the way the page's model does.
void Apply(std::vector<std::string>& list, FlushBatch batch) {
    // The emptying comes before the appending: the batch's lines are the ones that outlive it, so
    // clearing afterwards would lose them.
    if (batch.clear_first) list.clear();
    for (auto& line : batch.lines) list.push_back(std::move(line));
}

// A turn takes at most 1001 lines, so 3000 split into 1001 + 1001 + 998. The list never passes
// 10,000 lines here, so no batch empties it, and the loop ends on the first batch that takes
// nothing.
TEST(FlushBatchTest, ThreeThousandWaitingLinesArriveOverThreeTurns) {
    UtilsLib::CSafetyStrBuffer pending;
    Fill(pending, 0, 3000);
    std::vector<std::string> list;
    std::vector<size_t> turns;
    for (FlushBatch b = TakeFlushBatch(pending, list.size()); b.taken > 0;
         b = TakeFlushBatch(pending, list.size())) {
        // The count is read before the batch is moved into Apply.
        turns.push_back(b.taken);
        Apply(list, std::move(b));
    }
    EXPECT_EQ(turns, (std::vector<size_t>{1001, 1001, 998}));
    EXPECT_EQ(list, Numbered(0, 3000));
}

// Every batch must leave the list exactly as appending its lines one by one would, emptying
// the list whenever it holds more than 10,000 lines before the next one.
TEST(FlushBatchTest, MatchesAppendingOneLineAtATime) {
    const size_t list_sizes[] = {0, 1, 8999, 9000, 9001, 9999, 10000, 10001};
    const size_t pending_counts[] = {0, 1, 2, 1000, 1001, 1002, 2500};
    for (size_t list_size : list_sizes) {
        for (size_t count : pending_counts) {
            // Old lines are numbered from 1,000,000 and new ones from 0, so a line that wrongly
            // survives an emptying cannot pass for an incoming one.
            std::vector<std::string> expected = Numbered(1000000, list_size);
            std::vector<std::string> incoming = Numbered(0, count);
            // The model stops at kFlushBatch because a single call takes no more than that; the
            // rest must still be waiting, as the last check of the loop confirms.
            for (size_t j = 0; j < std::min(count, kFlushBatch); ++j) {
                // The size is tested before the append, so a list may reach 10,001 lines. With
                // 9000 lines and 1001 new ones it ends at exactly 10,001 and is not emptied; with
                // 9001 the last new line finds 10,001, empties the list and stands alone.
                if (expected.size() > kListClearAbove) expected.clear();
                expected.push_back(incoming[j]);
            }
            UtilsLib::CSafetyStrBuffer pending;
            pending.AddBatch(incoming);
            std::vector<std::string> list = Numbered(1000000, list_size);
            FlushBatch batch = TakeFlushBatch(pending, list.size());
            EXPECT_EQ(batch.taken, std::min(count, kFlushBatch)) << list_size << "+" << count;
            Apply(list, std::move(batch));
            EXPECT_EQ(list, expected) << list_size << "+" << count;
            EXPECT_LE(list.size(), kListClearAbove + 1);
            EXPECT_EQ(pending.GetCount(), count - std::min(count, kFlushBatch));
        }
    }
}

// The boundary by hand: 10,000 is not above the limit, so "a" makes 10,001; "b" then finds more
// than 10,000 and becomes the only line.
TEST(FlushBatchTest, TenThousandLinesTakeOneMoreTheNextLineEmptiesTheList) {
    UtilsLib::CSafetyStrBuffer pending;
    std::vector<std::string> list = Numbered(0, 10000);
    pending.Add("a");
    Apply(list, TakeFlushBatch(pending, list.size()));
    EXPECT_EQ(list.size(), 10001u);
    pending.Add("b");
    Apply(list, TakeFlushBatch(pending, list.size()));
    EXPECT_EQ(list, std::vector<std::string>{"b"});
}

// Pages are bounded in bytes as well: long lines empty a list before 10,001 lines, each line
// is kept whole (also one longer than the limit, alone on its list), and a turn that may not
// empty the list leaves the line that would and the later ones waiting, in order.
TEST(FlushBatchTest, BytesBoundTheListAsLinesDo) {
    const std::string longest(65507, 'x');
    // The division rounds down, so per_list lines fit within the limit and one more does not.
    // LineBytes is used instead of the text length so that the cases count bytes as the code under
    // test does.
    const size_t per_list = kPageByteLimit / LineBytes(longest);  // 95 lines of 65,507 bytes
    struct Case {
        const char* name;
        size_t list_count;
        size_t list_bytes;
        std::vector<std::string> incoming;
        bool may_empty;
        bool clear_first;
        size_t appended;  // lines of the batch after the emptying, if any
        size_t left;      // lines still waiting
    };
    const std::string huge(kPageByteLimit + 1, 'h');
    // Some cases empty the list again within the same turn. With 285 long lines (3 x 95), only the
    // last 95 are appended although all 285 are taken. With huge and then "b", huge empties the
    // list and "b" empties it again, so one line remains. When may_empty is false, 93 long lines
    // leave room for two more and the third waits.
    const Case cases[] = {
        {"fits", per_list - 1, (per_list - 1) * LineBytes(longest), {longest}, true, false, 1, 0},
        {"one too many", per_list, per_list * LineBytes(longest), {longest, "a"}, true, true, 2, 0},
        {"several emptyings in one turn", 0, 0, std::vector<std::string>(3 * per_list, longest),
         true, true, per_list, 0},
        {"an empty list takes any line", 0, 0, {huge}, true, false, 1, 0},
        {"a line beyond the limit empties a list", 1, 40, {huge, "b"}, true, true, 1, 0},
        {"waits instead of emptying", per_list, kPageByteLimit, {"a", "b"}, false, false, 0, 2},
        {"takes what fits, then waits",
         per_list - 2,
         (per_list - 2) * LineBytes(longest),
         {longest, longest, longest},
         false,
         false,
         2,
         1},
        {"waits at the line cap", kListClearAbove + 1, 1000, {"a"}, false, false, 0, 1},
    };
    for (const Case& c : cases) {
        UtilsLib::CSafetyStrBuffer pending;
        // AddBatch gets a copy because it needs a vector it can change, while the case is const
        // and is compared against below.
        std::vector<std::string> incoming = c.incoming;
        pending.AddBatch(incoming);
        const FlushBatch batch = TakeFlushBatch(pending, c.list_count, c.list_bytes, c.may_empty);
        EXPECT_EQ(batch.clear_first, c.clear_first) << c.name;
        EXPECT_EQ(batch.lines.size(), c.appended) << c.name;
        EXPECT_EQ(pending.GetCount(), c.left) << c.name;
        // taken also counts lines that a later emptying in the same turn removed, so it can exceed
        // lines.size(). Together with the waiting lines it must account for every incoming one.
        EXPECT_EQ(batch.taken + c.left, c.incoming.size()) << c.name;
        for (size_t i = 0; i < batch.lines.size(); ++i) {
            // The batch holds the last lines taken, so its start is found by counting back from
            // the waiting ones. For 285 incoming, 0 left and 95 appended it is index 190; for 3
            // incoming, 1 left and 2 appended it is index 0.
            EXPECT_EQ(batch.lines[i],
                      c.incoming[c.incoming.size() - c.left - batch.lines.size() + i])
                << c.name << ": the newest lines, whole and in order";
        }
        if (c.left > 0) {
            // The line at the head of the buffer must be the very one that did not fit, so the
            // next turn continues without a gap.
            EXPECT_EQ(pending.TakeFirst(), c.incoming[c.incoming.size() - c.left]) << c.name;
        }
    }
}

// The waiting lines are bounded in bytes too: the oldest give way, the newest always stays.
TEST(PendingLimitTest, BytesDropTheOldestWaitingLines) {
    UtilsLib::CSafetyStrBuffer pending;
    pending.SetMaxCount(kMaxPendingLines);
    pending.SetMaxBytes(kMaxPendingBytes);
    const std::string longest(65507, 'x');
    // The number in front makes each line distinct, so the test can tell which ones were dropped.
    for (int i = 0; i < 200; ++i) pending.Add(std::to_string(i) + longest);
    EXPECT_LE(pending.GetTextBytes(), kMaxPendingBytes);
    const size_t kept = pending.GetCount();
    // Only whole lines are kept, hence the integer division. It allows five bytes a line beyond
    // the x's, up to three of them for the number in front.
    EXPECT_EQ(kept, kMaxPendingBytes / (longest.size() + 5));
    EXPECT_EQ(pending.GetDroppedCount(), 200 - kept);
    EXPECT_EQ(pending.TakeFirst(), std::to_string(200 - kept) + longest);
    pending.Clear();
    pending.Add(std::string(kMaxPendingBytes + 1, 'y'));
    EXPECT_EQ(pending.GetCount(), 1u) << "a single line longer than the limit stays";
}

// A page's pending buffer is limited: while a sender floods the channel faster than the page
// shows lines, the buffer never holds more than 10,001 lines, the oldest waiting lines give
// way, and the lines that do reach the page keep their order.
TEST(PendingLimitTest, FloodKeepsTheNewestLinesInOrder) {
    UtilsLib::CSafetyStrBuffer pending;
    pending.SetMaxCount(kMaxPendingLines);
    constexpr int kTotal = 200000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<std::string> batch;
        for (int i = 0; i < kTotal; ++i) {
            // Every third number goes in by Add and the two between them by AddBatch, so both ways
            // in are exercised. The collected batch has to go first, since it holds the smaller
            // numbers; the other order would break the sorted check.
            if (i % 3 == 0) {
                // Nothing here clears `batch`, so the loop relies on AddBatch leaving it empty. A
                // line left behind would be sent twice and fail the checks below.
                if (!batch.empty()) pending.AddBatch(batch);
                pending.Add(std::to_string(i));
                continue;
            }
            batch.push_back(std::to_string(i));
            // The last number, 199,999, is not a multiple of 3, so it sits in a batch that no
            // later turn of the loop would send.
            if (i + 1 == kTotal) pending.AddBatch(batch);
        }
        // Set after the last line is in the buffer. The reader may still leave its loop with lines
        // waiting, which is why it drains the rest after the join.
        done = true;
    });
    // A page slower than the sender: one turn every few milliseconds.
    std::vector<long> shown;
    size_t largest = 0;
    while (!done.load()) {
        // Sampled before the take, while the buffer still holds what gathered during the sleep.
        largest = std::max(largest, pending.GetCount());
        // A list size of 0 means that a batch of at most 1001 short lines never triggers an
        // emptying, so every line taken also shows up in batch.lines and can be counted.
        FlushBatch batch = TakeFlushBatch(pending, 0);
        for (const auto& line : batch.lines) shown.push_back(std::stol(line));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    producer.join();
    for (FlushBatch b = TakeFlushBatch(pending, 0); b.taken > 0; b = TakeFlushBatch(pending, 0)) {
        for (const auto& line : b.lines) shown.push_back(std::stol(line));
    }
    EXPECT_LE(largest, kMaxPendingLines);
    EXPECT_GT(pending.GetDroppedCount(), 0u) << "the flood outran the page";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // is_sorted accepts equal neighbours, so repeats need this separate check; in a sorted
    // sequence they are always adjacent.
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "no line twice";
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), kTotal - 1) << "the newest line always reaches the page";
    // Each line was either shown or counted as dropped; none may vanish without being counted.
    EXPECT_EQ(shown.size() + pending.GetDroppedCount(), static_cast<size_t>(kTotal));

    // Setting the limit on a fuller buffer keeps the newest lines at once.
    UtilsLib::CSafetyStrBuffer full;
    Fill(full, 0, 15000);
    full.SetMaxCount(kMaxPendingLines);
    std::vector<std::string> left;
    full.TakeUpTo(100000, left);
    EXPECT_EQ(left, Numbered(4999, kMaxPendingLines));
}

TEST(RefreshPassTest, ServesOnePagePerTickThenRests) {
    struct Tick {
        uint32_t now;
        int page;
    };
    // The second base lies 256 below 2^32, so base + now wraps between the steps at 240 and 500.
    // Step must therefore work with unsigned differences rather than compare tick values directly.
    for (uint32_t base : {0u, 0xFFFFFF00u}) {  // also across the wrap of the tick count
        RefreshPass pass(base);
        // A pass starts 100 after construction and gives one page per step. The step at 130 finds
        // no page left, and the next pass begins at 230, 100 later; likewise 510 leads to 610. The
        // late step at 500 still serves just page 2 and does not catch up.
        const Tick ticks[] = {{10, -1},  {99, -1},  {100, 0},  {110, 1}, {120, 2},
                              {130, -1}, {140, -1}, {229, -1}, {230, 0}, {240, 1},
                              {500, 2},  {510, -1}, {609, -1}, {610, 0}};
        for (const Tick& t : ticks) {
            EXPECT_EQ(pass.Step(base + t.now, 3), t.page) << base << " at " << t.now;
        }
    }
    RefreshPass empty(0);
    EXPECT_EQ(empty.Step(100, 0), -1);
    EXPECT_EQ(empty.Step(110, 0), -1);
}

TEST(FindTextTest, WalksWithoutWrapLookingAtTheSelectedLineLast) {
    // A hex escape runs on over every hex digit that follows. It ends here because T is not one; a
    // letter from A to F in that place would be swallowed.
    const std::vector<std::string> lines = {"alpha ERROR", "beta", "gamma Error", "delta",
                                            "error \xC3\x89TAT"};
    struct Case {
        const char* name;
        int selected;
        const char* text;
        bool match_case;
        int direction;
        int result;
        int selected_after;
    };
    const Case cases[] = {
        {"next from none starts after line 0", -1, "error", false, 1, 2, 2},
        {"next from 0", 0, "error", false, 1, 2, 2},
        {"next walks on", 2, "error", false, 1, 4, 4},
        {"last match selected stays", 4, "error", false, 1, 4, 4},
        {"last line no match", 4, "beta", false, 1, -1, 4},
        {"no wrap forwards", 3, "alpha", false, 1, -1, 3},
        {"previous from none matches line 0 silently", -1, "alpha", false, -1, 0, 0},
        {"previous from none without match", -1, "delta", false, -1, -1, 0},
        {"previous walks back", 4, "error", false, -1, 2, 2},
        {"no wrap backwards", 1, "delta", false, -1, -1, 1},
        {"match case", 4, "Error", true, -1, 2, 2},
        {"match case skips other cases", 0, "error", true, 1, 4, 4},
        {"only A to Z fold", 0, "\xC3\xA9tat", false, 1, -1, 0},
        {"accented capital as is", 0, "\xC3\x89tat", false, 1, 4, 4},
        {"accented capital exact", 0, "\xC3\x89TAT", true, 1, 4, 4},
    };
    for (const Case& c : cases) {
        int selected = c.selected;
        EXPECT_EQ(FindText(lines, selected, c.text, c.match_case, c.direction), c.result) << c.name;
        EXPECT_EQ(selected, c.selected_after) << c.name;
    }
    int none = -1;
    // An empty page gives 0, not the -1 of a failed search, and leaves the selection alone. A
    // caller must not use that 0 as a row.
    EXPECT_EQ(FindText({}, none, "x", false, 1), 0) << "empty page";
    EXPECT_EQ(none, -1);
}

// The result is the place where the text stood before the call, or -1 if it is new. Before the
// last call the history is "xyz", "abc"; "ABC" matches at 1, moves to the front and brings its own
// spelling.
TEST(UpdateHistoryTest, KeepsMostRecentFirstAndReplacesIgnoringCase) {
    std::vector<std::string> history;
    EXPECT_EQ(UpdateHistory(history, "abc"), -1);
    EXPECT_EQ(UpdateHistory(history, "abc"), 0);
    EXPECT_EQ(UpdateHistory(history, "xyz"), -1);
    EXPECT_EQ(UpdateHistory(history, "ABC"), 1);
    EXPECT_EQ(history, (std::vector<std::string>{"ABC", "xyz"}));
}

}  // namespace
}  // namespace monitor
