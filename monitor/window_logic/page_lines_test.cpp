#include "monitor/window_logic/page_lines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace monitor {
namespace {

PageLines::Filter TextFilter(const char* text, bool hide_matching = false) {
    std::string error;
    return {CompilePattern({text, false, false}, {}, error), hide_matching};
}

std::vector<std::string> Rows(const PageLines& page) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < page.RowCount(); ++i) rows.push_back(page.Row(i));
    return rows;
}

// Moves everything waiting into `page` the way the page's ticks do, one batch at a time.
void Drain(PageLines& page, UtilsLib::CSafetyStrBuffer& pending) {
    for (FlushBatch b = TakeFlushBatch(pending, page.Held().size(), page.HeldBytes()); b.taken > 0;
         b = TakeFlushBatch(pending, page.Held().size(), page.HeldBytes())) {
        page.Append(std::move(b));
    }
}

void Add(PageLines& page, std::vector<std::string> lines) {
    UtilsLib::CSafetyStrBuffer pending;
    pending.AddBatch(lines);
    Drain(page, pending);
}

TEST(PageLinesTest, FilterShowsOrHidesLinesHeldAndArriving) {
    PageLines page;
    Add(page, {"a ERROR", "b ok", "c error"});
    EXPECT_TRUE(page.SetFilter(TextFilter("error"), {}).empty());
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"a ERROR", "c error"}));

    // Arriving lines are tested as they come; the change names the rows appended.
    FlushBatch batch;
    batch.lines = {"d ok", "e Error", "f ok", "g error"};
    batch.taken = 4;
    const PageLines::Change change = page.Append(std::move(batch));
    EXPECT_FALSE(change.reset);
    EXPECT_EQ(change.first, 2u);
    EXPECT_EQ(change.count, 2u);
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"a ERROR", "c error", "e Error", "g error"}));
    EXPECT_EQ(page.HeldIndex(2), 4u);

    page.SetFilter(TextFilter("error", /*hide_matching=*/true), {});
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"b ok", "d ok", "f ok"}));

    page.SetFilter(std::nullopt, {});
    EXPECT_FALSE(page.HasFilter());
    EXPECT_EQ(Rows(page), page.Held());
    EXPECT_EQ(page.Held().size(), 7u);
}

TEST(PageLinesTest, TheCapHoldsWithAFilterAndClearingShowsEveryLine) {
    PageLines page;
    page.SetFilter(TextFilter("7"), {});
    UtilsLib::CSafetyStrBuffer pending;
    // 25,000 lines arrive in bursts: the page empties itself past 10,001 lines as it would
    // without the filter, and the rows are always the held lines that hold a 7.
    for (int burst = 0; burst < 5; ++burst) {
        std::vector<std::string> lines;
        for (int i = 0; i < 5000; ++i) lines.push_back(std::to_string(burst * 5000 + i));
        pending.AddBatch(lines);
        Drain(page, pending);
        ASSERT_LE(page.Held().size(), kListClearAbove + 1);
        std::vector<std::string> expected;
        for (const auto& line : page.Held()) {
            if (line.find('7') != std::string::npos) expected.push_back(line);
        }
        EXPECT_EQ(Rows(page), expected) << "burst " << burst;
    }
    // The same lines without a filter leave the same held lines.
    PageLines plain;
    for (int i = 0; i < 25000; ++i) pending.Add(std::to_string(i));
    Drain(plain, pending);
    EXPECT_EQ(plain.Held(), page.Held());
    page.SetFilter(std::nullopt, {});
    EXPECT_EQ(Rows(page), plain.Held());
}

// A filter that is slow on some lines holds up no change of the page: the lines it has not
// tested yet are held but not rows, and become rows in order as its results come. Emptying
// the page gives up the lines still to test; Clear keeps them.
TEST(PageLinesTest, ASlowFilterHoldsUpNoChangeAndThePageCatchesUp) {
    // Lines that end in "!" stall the filter until the test lets it go on.
    std::atomic<bool> stalled{true};
    const LineTest slow = [&stalled](std::string_view line) {
        if (line.ends_with("!")) {
            while (stalled.load()) std::this_thread::yield();
        }
        return line.find('a') != std::string_view::npos;
    };
    PageLines page;
    page.SetFilterWait(0);
    Add(page, {"a 1", "b 2", "a 3!", "a 4", "b 5"});
    page.SetFilter(PageLines::Filter{slow, false}, {});
    // The filter got through the lines before the stall at most.
    std::vector<std::string> rows = Rows(page);
    EXPECT_TRUE(rows.empty() || rows == std::vector<std::string>{"a 1"}) << rows.size();
    ASSERT_GE(page.Untested(), 3u);
    Add(page, {"a 6", "b 7"});
    EXPECT_EQ(page.Held().size(), 7u) << "new lines are held at once";
    EXPECT_GE(page.Untested(), 5u);

    stalled = false;
    page.SetFilterWait(-1);
    const PageLines::Change change = page.CatchUp();
    EXPECT_EQ(page.Untested(), 0u);
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"a 1", "a 3!", "a 4", "a 6"}));
    EXPECT_EQ(change.first + change.count, 4u);

    // Clear keeps the lines still to test; they become rows later, in order.
    stalled = true;
    page.SetFilterWait(0);
    Add(page, {"a 8!", "a 9", "b 10"});
    page.ClearRows();
    EXPECT_EQ(page.RowCount(), 0u);
    stalled = false;
    page.SetFilterWait(-1);
    page.CatchUp();
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"a 8!", "a 9"}));
    EXPECT_EQ(page.Held(), (std::vector<std::string>{"b 2", "b 5", "b 7", "a 8!", "a 9", "b 10"}));

    // Emptying the page gives up what was still to be tested.
    stalled = true;
    page.SetFilterWait(0);
    Add(page, {"a 11!", "a 12"});
    FlushBatch reset;
    reset.lines = {"a 13", "b 14"};
    reset.clear_first = true;
    reset.taken = 2;
    stalled = false;
    page.SetFilterWait(-1);
    EXPECT_TRUE(page.Append(std::move(reset)).reset);
    EXPECT_EQ(Rows(page), std::vector<std::string>{"a 13"});
    EXPECT_EQ(page.Untested(), 0u);
}

TEST(PageLinesTest, SelectionComesBackUnlessTheUserPickedAnother) {
    PageLines page;
    Add(page, {"0 x", "1 y", "2 x", "3 y", "4 x"});
    // Rows 1 and 3 ("1 y", "3 y") are selected; a filter for x hides both, one for y shows
    // them again, and so does removing the filter.
    EXPECT_TRUE(page.SetFilter(TextFilter("x"), {1, 3}).empty());
    EXPECT_EQ(page.SetFilter(TextFilter("y"), {}), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(page.SetFilter(std::nullopt, {0, 1}), (std::vector<size_t>{1, 3}));
    // A filter that shows one of them keeps the other in mind.
    EXPECT_EQ(page.SetFilter(TextFilter("3"), {1, 3}), (std::vector<size_t>{0}));
    EXPECT_EQ(page.SetFilter(std::nullopt, {0}), (std::vector<size_t>{1, 3}));

    // The user picks "2 x" while the x filter hides the selection: that pick is kept alone.
    EXPECT_TRUE(page.SetFilter(TextFilter("x"), {1, 3}).empty());
    EXPECT_EQ(page.SetFilter(std::nullopt, {1}), (std::vector<size_t>{2}));

    // A selection the page no longer holds is forgotten: the page emptied itself.
    page.SetFilter(TextFilter("y"), {2});
    FlushBatch reset;
    reset.lines = {"new"};
    reset.clear_first = true;
    reset.taken = 1;
    EXPECT_TRUE(page.Append(std::move(reset)).reset);
    EXPECT_TRUE(page.SetFilter(std::nullopt, {}).empty());
}

TEST(PageLinesTest, ClearRemovesOnlyTheShownLines) {
    PageLines page;
    Add(page, {"0 x", "1 y", "2 x", "3 y", "4 x", "5 y"});
    page.SetFilter(TextFilter("y"), {});
    page.SetFilter(TextFilter("x"), {2});  // remembers "5 y" (row 2 under the y filter)
    page.ClearRows();
    EXPECT_EQ(page.RowCount(), 0u);
    EXPECT_EQ(page.Held(), (std::vector<std::string>{"1 y", "3 y", "5 y"}));
    // The remembered line moved with the lines removed before it.
    EXPECT_EQ(page.SetFilter(std::nullopt, {}), (std::vector<size_t>{2}));
    page.ClearRows();
    EXPECT_TRUE(page.Held().empty());
}

TEST(PageLinesTest, SearchWalksTheShownRows) {
    PageLines page;
    Add(page, {"apple 1", "pear", "apple 2", "plum", "apple 3"});
    page.SetFilter(TextFilter("p"), {});
    page.SetFilter(TextFilter("apple", true), {});  // rows: pear, plum
    const auto row = [&page](size_t i) -> const std::string& { return page.Row(i); };
    int selected = -1;
    EXPECT_EQ(FindText(page.RowCount(), row, selected, "PLUM", false, 1), 1);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(FindText(page.RowCount(), row, selected, "apple", false, -1), -1);
    EXPECT_EQ(selected, 1) << "nothing found: the selection stays";
}

// A copy is the selected rows' lines in page order, LF after each, whatever order the rows
// were picked in; with a filter the rows are the shown ones.
TEST(PageLinesTest, CopyJoinsTheRowsInPageOrderWithLf) {
    PageLines page;
    Add(page, {"first", "", "caf\xc3\xa9 ERROR", "tab\there", "last error"});
    struct Case {
        const char* name;
        std::vector<size_t> rows;
        std::string text;
    };
    const Case cases[] = {
        {"nothing selected", {}, ""},
        {"one row", {3}, "tab\there\n"},
        {"picked backwards, with a repeat", {4, 0, 4, 1}, "first\n\nlast error\n"},
        {"rows beyond the page are left out", {2, 5, 99}, "caf\xc3\xa9 ERROR\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(page.CopyRows(c.rows), c.text) << c.name;

    page.SetFilter(TextFilter("error"), {});
    EXPECT_EQ(page.CopyRows({1, 0}), "caf\xc3\xa9 ERROR\nlast error\n");
}

// The merged page: lines of several channels, each waiting with its channel's tag byte last
// (as the message manager hands them over), text "<n> ch<c>".
std::string Tagged(size_t n, int channel, size_t pad = 0) {
    std::string line = std::to_string(n) + std::string(pad, ' ') + " ch" + std::to_string(channel);
    line += static_cast<char>(channel);
    return line;
}

void DrainMerged(PageLines& page, UtilsLib::CSafetyStrBuffer& pending, bool may_empty = true) {
    for (;;) {
        FlushBatch b =
            TakeFlushBatch(pending, page.Held().size(), page.HeldBytes(), may_empty, true);
        if (b.taken == 0) return;
        page.Append(std::move(b));
    }
}

// Every row's channel is the one its text names, and the rows keep the order of arrival.
void ExpectMarksMatch(const PageLines& page, const std::string& name) {
    long previous = -1;
    for (size_t row = 0; row < page.RowCount(); ++row) {
        const std::string& line = page.Row(row);
        const size_t ch = line.rfind(" ch");
        ASSERT_NE(ch, std::string::npos) << name << " row " << row;
        EXPECT_EQ(page.ChannelOfRow(row), std::stoi(line.substr(ch + 3))) << name << " " << line;
        const long n = std::stol(line);
        EXPECT_GT(n, previous) << name << " row " << row;
        previous = n;
    }
}

TEST(PageLinesTest, MergedPageKeepsEachLinesChannelThroughCapsFilterAndClear) {
    struct Case {
        const char* name;
        size_t lines;
        size_t pad;  // bytes added to each line
    };
    // Past the line cap, and past the byte cap with lines of about 100 KB.
    static const Case kCases[] = {{"lines", kListClearAbove + 1500, 0}, {"bytes", 150, 100'000}};
    for (const Case& c : kCases) {
        PageLines merged;
        PageLines plain;  // the same lines untagged, as a channel's page takes them
        UtilsLib::CSafetyStrBuffer pending;
        UtilsLib::CSafetyStrBuffer plain_pending;
        for (size_t n = 0; n < c.lines; ++n) {
            std::string line = Tagged(n, static_cast<int>(n * 7 % 20), c.pad);
            std::string untagged = line.substr(0, line.size() - 1);
            pending.Add(std::move(line));
            plain_pending.Add(std::move(untagged));
            // Drain now and then, as the ticks do.
            if (n % 997 == 0 || c.pad > 0) {
                DrainMerged(merged, pending);
                Drain(plain, plain_pending);
            }
        }
        DrainMerged(merged, pending);
        Drain(plain, plain_pending);
        // Bounded exactly like a channel's page: the tags weigh nothing.
        EXPECT_EQ(merged.Held(), plain.Held()) << c.name;
        EXPECT_LE(merged.Held().size(), kListClearAbove + 1) << c.name;
        EXPECT_LE(merged.HeldBytes(), kPageByteLimit) << c.name;
        EXPECT_LT(merged.Held().size(), c.lines) << c.name;
        ExpectMarksMatch(merged, c.name);

        merged.SetFilter(TextFilter("ch3"), {});
        ASSERT_GT(merged.RowCount(), 0u) << c.name;
        for (size_t row = 0; row < merged.RowCount(); ++row) {
            EXPECT_EQ(merged.ChannelOfRow(row), 3) << c.name;
        }
        // Clearing the shown rows keeps the hidden lines with their own channels.
        merged.ClearRows();
        merged.SetFilter(std::nullopt, {});
        size_t others = 0;
        for (const std::string& line : plain.Held()) others += line.ends_with(" ch3") ? 0 : 1;
        EXPECT_EQ(merged.RowCount(), others) << c.name;
        ExpectMarksMatch(merged, c.name);
    }
}

// A page that may not empty itself (the user reads it) leaves the lines waiting with their
// tags, and takes them with the right channels later.
TEST(PageLinesTest, MergedLinesLeftWaitingKeepTheirChannel) {
    PageLines page;
    UtilsLib::CSafetyStrBuffer pending;
    for (size_t n = 0; n <= kListClearAbove + 10; ++n)
        pending.Add(Tagged(n, static_cast<int>(n % 3)));
    DrainMerged(page, pending, /*may_empty=*/false);
    EXPECT_EQ(page.Held().size(), kListClearAbove + 1);
    EXPECT_EQ(pending.GetCount(), 10u);
    ExpectMarksMatch(page, "full");
    DrainMerged(page, pending);
    EXPECT_EQ(page.Held().size(), 10u);
    ExpectMarksMatch(page, "after");
    EXPECT_EQ(page.ChannelOfRow(0), static_cast<int>((kListClearAbove + 1) % 3));
}

// A channel's page has no channel marks.
TEST(PageLinesTest, ChannelPageRowsHaveNoChannel) {
    PageLines page;
    Add(page, {"a", "b"});
    EXPECT_EQ(page.ChannelOfRow(0), -1);
}

}  // namespace
}  // namespace monitor
