#include "monitor/grep/text_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "monitor/grep/line_finder.h"

namespace {

using grepsearch::kNotFound;
using grepsearch::TextScanner;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The plain definition: the first p >= from with the text at p, ending by `limit`.
size_t Reference(const std::string& hay, const std::string& text, bool match_case, size_t from,
                 size_t limit) {
    for (size_t p = from; p + text.size() <= limit; ++p) {
        bool equal = true;
        for (size_t i = 0; i < text.size() && equal; ++i) {
            const char a = hay[p + i];
            const char b = text[i];
            equal = match_case ? a == b : Lower(a) == Lower(b);
        }
        if (equal) return p;
    }
    return kNotFound;
}

// Restores the vector scanners whatever a test leaves behind.
struct PortableScanners {
    explicit PortableScanners(bool portable) { grepsearch::UsePortableScanners(portable); }
    ~PortableScanners() { grepsearch::UsePortableScanners(false); }
};

// Both scanners agree with the definition for every start and end of the searched range, over
// texts long enough for several vector blocks, with near misses, the bytes the case fold of the
// vector scan maps together ('@' and '`', '[' and '{') and bytes above 0x7F.
TEST(TextScannerTest, FindsAsTheDefinitionAtEveryRange) {
    const std::string alphabet = "aAbB@`[{ \xC3\xA9\xFF";
    const std::vector<std::string> texts = {"a",        "ab",   "Ab@", "[a`",     "bA b",
                                            "\xC3\xA9", "aaab", "B{a", "ab ba AB"};
    std::mt19937 random(7);
    for (const bool portable : {false, true}) {
        PortableScanners scanners(portable);
        for (int round = 0; round < 40; ++round) {
            std::string hay(70 + random() % 40, ' ');
            for (char& c : hay) c = alphabet[random() % alphabet.size()];
            for (const std::string& text : texts) {
                for (const bool match_case : {false, true}) {
                    const TextScanner scanner(text, match_case);
                    for (size_t limit = 0; limit <= hay.size(); limit += 1 + random() % 3) {
                        for (size_t from = 0; from <= limit; ++from) {
                            ASSERT_EQ(scanner.Find(hay.data(), from, limit),
                                      Reference(hay, text, match_case, from, limit))
                                << "portable " << portable << " text '" << text << "' case "
                                << match_case << " from " << from << " limit " << limit << " hay '"
                                << hay << "'";
                        }
                    }
                }
            }
        }
    }
}

// Line feeds are counted alike by both paths over every range, across vector blocks.
TEST(TextScannerTest, CountsLineFeedsOverEveryRange) {
    std::mt19937 random(11);
    std::string text(150, 'x');
    for (char& c : text) c = "\n\rx\xFF"[random() % 4];
    for (const bool portable : {false, true}) {
        PortableScanners scanners(portable);
        for (size_t begin = 0; begin <= text.size(); ++begin) {
            for (size_t end = begin; end <= text.size(); end += 1 + random() % 5) {
                const auto expected = static_cast<size_t>(
                    std::count(text.begin() + static_cast<std::ptrdiff_t>(begin),
                               text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
                ASSERT_EQ(grepsearch::CountLineFeeds(text.data() + begin, text.data() + end),
                          expected)
                    << "portable " << portable << " [" << begin << ", " << end << ")";
            }
        }
    }
}

TEST(TextScannerTest, EmptyTextIsFoundAtTheStart) {
    const TextScanner scanner("", false);
    const char hay[] = "abc";
    EXPECT_EQ(scanner.Find(hay, 1, 3), 1u);
    EXPECT_EQ(scanner.Find(hay, 3, 3), 3u);
}

// The merged search's line finder runs on the shared scanner: the same lines with either path.
TEST(TextScannerTest, LineFinderFindsTheSameLinesWithEitherScanner) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "[00:00:0" + std::to_string(i % 10) + ".000]: request " + std::to_string(i);
        text += i % 7 == 0 ? " Error_x\r\n" : i % 5 == 0 ? " ERROR here\n" : " fine\n";
    }
    const LineFinder::Options kOptions[] = {
        {false, false, false}, {false, true, false}, {false, false, true}};
    for (const LineFinder::Options& options : kOptions) {
        std::vector<std::vector<size_t>> found;
        for (const bool portable : {false, true}) {
            PortableScanners scanners(portable);
            LineFinder finder("ERROR", options);
            found.emplace_back();
            finder.FindLines(text, [&](size_t begin, size_t) {
                found.back().push_back(begin);
                return true;
            });
        }
        EXPECT_EQ(found[0], found[1]) << options.whole_word << options.match_case;
        const size_t expected = options.match_case || options.whole_word ? 60 - 9 : 43 + 60 - 9;
        EXPECT_EQ(found[0].size(), expected) << options.whole_word << options.match_case;
    }
}

}  // namespace
