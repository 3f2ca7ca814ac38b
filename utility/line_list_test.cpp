/*
 * Checks CLineList against simple references: one test drives it and a std::deque of strings
 * through the same pseudo-random operations and compares counts and text bytes after each step,
 * the other measures memory per line. Lines reach the list directly or through a second list that
 * Append empties into it, and leave by TakeUpTo, DropFirst or Clear. Each deque has to change in
 * the same step as its list, since later comparisons build on it.
 */
#include "utility/line_list.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using UtilsLib::CLineList;

// Each line counts its own bytes plus two, so "abc" and "" give 5 + 2 = 7; TextBytes() must report
// the same sum.
size_t TextBytesOf(const std::deque<std::string>& lines) {
    size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size() + 2;
    return bytes;
}

// Random operations on a list and on a plain deque of strings side by side: the list must
// give back exactly the deque's lines, in order, with the same counts, whatever the mix of
// empty, short, block-sized and longer lines, handed over, put back or dropped.
TEST(CLineListTest, BehavesLikeAQueueOfStrings) {
    // The fixed seed repeats the same operations and lines on each run, so the step number in a
    // failure message can be reproduced.
    std::mt19937 random(4711);
    auto some_line = [&random](int n) {
        // About one line in four takes its size from this table, which reaches 16384 and beyond;
        // the others have 0 to 199 bytes.
        static const size_t kSizes[] = {0, 1, 15, 16, 127, 128, 16383, 16384, 40000, 70000};
        const size_t size =
            random() % 4 == 0 ? kSizes[random() % std::size(kSizes)] : random() % 200;
        std::string line(size, static_cast<char>('a' + n % 26));
        // With n = 256 the line ends in NUL, with n = 266 in a line feed, so lengths cannot be
        // told from the content. The check is needed because back() on an empty string is
        // undefined.
        if (!line.empty()) line.back() = static_cast<char>(n % 256);  // any byte, NUL too
        return line;
    };
    CLineList list;
    std::deque<std::string> model;
    CLineList other;
    std::deque<std::string> other_model;
    int n = 0;
    for (int step = 0; step < 4000; ++step) {
        switch (random() % 8) {
            case 0:
            case 1: {
                const std::string line = some_line(++n);
                list.Add(line);
                model.push_back(line);
                break;
            }
            case 2: {
                const size_t count = random() % 3 == 0 ? random() % 100000 : random() % 5;
                list.AddEmpty(count);
                model.insert(model.end(), count, std::string());
                break;
            }
            case 3: {
                const std::string head = some_line(++n);
                const std::string tail = some_line(++n);
                // Two pieces become one line, so the count grows by one even when either piece is
                // empty.
                other.Add(head, tail);
                other_model.push_back(head + tail);
                // The second list gathers lines over several rounds, four on average, so
                // hand-overs differ in size.
                if (random() % 4 == 0) {
                    list.Append(other);
                    model.insert(model.end(), other_model.begin(), other_model.end());
                    other_model.clear();
                    EXPECT_TRUE(other.Empty());
                }
                break;
            }
            case 4: {
                std::vector<std::string> back;
                for (size_t i = random() % 4; i > 0; --i) back.push_back(some_line(++n));
                // Zero to three lines go in front, with back[0] becoming the new first line.
                list.Prepend(back);
                model.insert(model.begin(), back.begin(), back.end());
                break;
            }
            case 5: {
                const size_t want = random() % 3 == 0 ? random() % 200000 : random() % 7;
                std::vector<std::string> out = {"kept"};
                const size_t got = list.TakeUpTo(want, out);
                // These two checks must stop the test on failure: the loop below reads out[i + 1]
                // and pops the model `got` times, which a wrong count would carry past the end.
                ASSERT_EQ(got, std::min(want, model.size()));
                ASSERT_EQ(out.size(), got + 1);
                EXPECT_EQ(out[0], "kept");
                for (size_t i = 0; i < got; ++i) {
                    ASSERT_EQ(out[i + 1], model.front()) << "step " << step;
                    model.pop_front();
                }
                break;
            }
            case 6: {
                const size_t want = random() % 3 == 0 ? random() % 150000 : random() % 7;
                const size_t got = list.DropFirst(want);
                ASSERT_EQ(got, std::min(want, model.size()));
                model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(got));
                break;
            }
            case 7:
                // Clearing comes up in about one step of 160, rarely enough for the list to grow
                // large in between.
                if (random() % 20 == 0) {
                    list.Clear();
                    model.clear();
                }
                break;
        }
        ASSERT_EQ(list.Count(), model.size()) << "step " << step;
        ASSERT_EQ(list.TextBytes(), TextBytesOf(model)) << "step " << step;
    }
    list.Append(other);
    model.insert(model.end(), other_model.begin(), other_model.end());
    std::vector<std::string> rest;
    // Asking for one line more than there is must give just the lines present.
    list.TakeUpTo(model.size() + 1, rest);
    EXPECT_EQ(rest, std::vector<std::string>(model.begin(), model.end()));
    EXPECT_TRUE(list.Empty());
}

// Waiting lines cost about their bytes: an empty line one byte, a short one its bytes and
// one more; a list that many small lists are handed to holds few half-empty blocks.
TEST(CLineListTest, LinesCostLittleMoreThanTheirBytes) {
    struct Case {
        size_t line_bytes;
        size_t lines;
    };
    const Case cases[] = {{0, 1000000}, {10, 200000}, {100, 50000}, {5000, 500}};
    for (const Case& c : cases) {
        CLineList list;
        CLineList batch;
        const std::string line(c.line_bytes, 'x');
        for (size_t i = 0; i < c.lines; ++i) {
            batch.Add(line);
            if (i % 3 == 0) list.Append(batch);  // small hand-overs, as from a receive thread
        }
        // For 200000 lines the last hand-over in the loop is at i = 199998, so one line is still
        // in the batch; for 1000000 the batch is empty here and Append must add nothing.
        list.Append(batch);
        ASSERT_EQ(list.Count(), c.lines);
        const double per_line = static_cast<double>(list.MemoryBytes()) / c.lines;
        // The bound is 3.2 bytes for an empty line and 14.2 for one of 10 bytes.
        EXPECT_LT(per_line, 1.1 * (c.line_bytes + 2) + 1) << c.line_bytes << "-byte lines";
    }
}

}  // namespace
