/*
 * Checks the text helpers in two ways: tables of inputs with their exact results, and seeded
 * random input held against rules that need no table. The table tests pin down the edges, such as
 * missing fields, mixed line ends, int overflow and broken UTF-8. The sort test compares with a
 * slow reference sort, and the last test feeds each cut of its inputs through the splitting,
 * number and UTF-8 functions. Some checks use one helper to judge another, for example Join to
 * undo SplitLines, so a fault in either shows up there. The tests share no state and can run in
 * any order.
 */
#include "utility/string_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace UtilsLib {
namespace {

using SU = CStringUtil;

TEST(CStringUtilTest, FindNthSeparator) {
    struct Case {
        const char* text;
        const char* separator;
        int n;
        int expected;
    };
    // The search goes on behind a match, not one byte further: in "aaaa" the pair "aa" is found at
    // 0 and 2, never at 1, so a third one gives -1. A position is that of the separator's first
    // byte, hence 4 for the second CR LF of "x\r\ny\r\n".
    static const Case kCases[] = {
        {"aaaa", "aa", 1, 0},         {"aaaa", "aa", 2, 2},  {"aaaa", "aa", 3, -1},
        {"a,b,c", ",", 2, 3},         {"a,b,c", ",", 3, -1}, {"a,b", ",", 0, -1},
        {"a,b", ",", -1, -1},         {"a,b", "", 1, -1},    {"", ",", 1, -1},
        {"x\r\ny\r\n", "\r\n", 2, 4},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(SU::FindNthSeparator(c.text, c.separator, c.n), c.expected)
            << c.text << " / " << c.separator << " / " << c.n;
    }
}

TEST(CStringUtilTest, GetField) {
    struct Case {
        const char* text;
        const char* separator;
        int n;
        const char* expected;
    };
    // An empty result does not tell an empty field from a missing one: "a=" has an empty field 2,
    // "abc" has no field 2, and both give "". An empty separator cuts nothing, so field 1 is the
    // whole text.
    static const Case kCases[] = {
        {"a=b=c", "=", 1, "a"},    {"a=b=c", "=", 2, "b"},    {"a=b=c", "=", 3, "c"},
        {"a=b=c", "=", 4, ""},     {"=b", "=", 1, ""},        {"=b", "=", 2, "b"},
        {"abc", "=", 1, "abc"},    {"abc", "=", 2, ""},       {"", "=", 1, ""},
        {"a=b", "=", 0, ""},       {"a=b", "=", -3, ""},      {"a=", "=", 2, ""},
        {"a::b::c", "::", 2, "b"}, {"a::b::c", "::", 3, "c"}, {"abc", "", 1, "abc"},
        {"abc", "", 2, ""},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(SU::GetField(c.text, c.separator, c.n), c.expected)
            << c.text << " / " << c.separator << " / " << c.n;
    }
    EXPECT_EQ(SU::GetFieldByComma("DejaVu Sans Mono,10", 2), "10");
    // A value that itself holds "=" is cut at the second one: field 2 is "a", not "a=b".
    EXPECT_EQ(SU::GetFieldByEqual("key=a=b", 2), "a");
    EXPECT_EQ(SU::GetFieldByColon("12:34:56.789", 3), "56.789");
    EXPECT_EQ(SU::GetSecondDotField("12:34:56.789"), "789");
    EXPECT_EQ(SU::GetSecondDotField("12:34:56"), "");
}

TEST(CStringUtilTest, JoinAndSplitLines) {
    EXPECT_EQ(SU::Join({}, "\r\n"), "");
    // One empty string still yields a separator, which keeps it distinct from an empty list.
    EXPECT_EQ(SU::Join({""}, "\r\n"), "\r\n");
    EXPECT_EQ(SU::Join({"a", "", "b"}, "\r\n"), "a\r\n\r\nb\r\n");

    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // In "x\r\r\ny" the first CR is followed by another CR, so it ends "x" alone; the CR LF behind
    // it then ends an empty line. LF CR is no pair, so "\n\r" holds two line ends and gives three
    // lines. The NUL case needs an explicit length, since a plain literal would stop at the NUL.
    const Case kCases[] = {
        {"", {""}},
        {"x\r\r\ny", {"x", "", "y"}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"\n\r", {"", "", ""}},
        {"\r\n\r\n", {"", "", ""}},
        {"\n\r\n", {"", "", ""}},
        {std::string("a\0b", 3), {std::string("a\0b", 3)}},
    };
    for (const auto& c : kCases) {
        // The old entry must vanish, which shows that the lines are replaced and not appended.
        std::vector<std::string> lines{"stale"};
        SU::SplitLines(c.text, lines);
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.text);
    }
}

TEST(CStringUtilTest, TrimAndNumbers) {
    EXPECT_EQ(SU::Trim(" \t\r\n\v\fa b\t \r\n"), "a b");
    EXPECT_EQ(SU::Trim("   "), "");
    EXPECT_EQ(SU::Trim("\xC2\xA0x"), "\xC2\xA0x");  // only ASCII white space

    struct Case {
        const char* text;
        int expected;
    };
    // A sign counts only directly before a digit, so "- 5" is 0. The values one past each limit
    // test saturation at its edge; those of 26 digits would overflow even a 64-bit sum.
    static const Case kCases[] = {
        {" 42abc ", 42},
        {"abc", 0},
        {"-7", -7},
        {"+5", 5},
        {"\t-0012\r\n", -12},
        {"- 5", 0},
        {"", 0},
        {"-", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999", INT_MIN},
        {"12 34", 12},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(SU::StringToInt(c.text), c.expected) << c.text;
    }
    // INT_MIN is the hard one here: its magnitude does not fit a positive int.
    for (int n : {0, -1, 7, INT_MAX, INT_MIN}) {
        EXPECT_EQ(SU::StringToInt(SU::IntToString(n)), n);
    }
    EXPECT_EQ(SU::IntToString(-42), "-42");
}

TEST(CStringUtilTest, FormatAndDate) {
    EXPECT_EQ(SU::Format("%s-%03d", "MA", 7), "MA-007");
    // Long enough that a result cut to a small fixed buffer would be noticed.
    const std::string wide(1000, 'x');
    EXPECT_EQ(SU::Format("<%s>", wide.c_str()), "<" + wide + ">");
    EXPECT_EQ(SU::Format("%s", ""), "");

    std::tm day{};
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March.
    day.tm_year = 2024 - 1900;
    day.tm_mon = 2;
    day.tm_mday = 7;
    day.tm_hour = 12;
    // With -1, mktime works out itself whether daylight saving time applies. It reads the fields
    // as local time, as GetDateText does, so the expected date does not depend on the machine's
    // time zone.
    day.tm_isdst = -1;
    EXPECT_EQ(SU::GetDateText(std::mktime(&day)), "20240307");
    day.tm_year = 1999 - 1900;
    day.tm_mon = 11;
    day.tm_mday = 31;
    day.tm_hour = 23;
    day.tm_min = 59;
    day.tm_sec = 59;
    // Set again because the mktime call above wrote its own finding for March into this field.
    day.tm_isdst = -1;
    const std::time_t last_second = std::mktime(&day);
    EXPECT_EQ(SU::GetDateText(last_second), "19991231");
    // One second more carries over into the day, the month and the year at once.
    EXPECT_EQ(SU::GetDateText(last_second + 1), "20000101");
}

TEST(CStringUtilTest, Utf8Conversion) {
    const std::string kBad = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // The number of replacements matters: a cut but so far correct start such as E2 82 becomes
    // one, while in E0 80 AF the 80 may not follow E0, so each byte is replaced by itself. The
    // literal with FF is split because the "b" would otherwise be read as a further hex digit.
    const Case kCases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + kBad + "b"},
        {"\xC0\xAF", kBad + kBad},             // overlong "/": two bytes that start nothing
        {"\xE0\x80\xAF", kBad + kBad + kBad},  // overlong three-byte form
        {"\xED\xA0\x80", kBad + kBad + kBad},  // a surrogate
        {"\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},  // above U+10FFFF
        {"\xE2\x82", kBad},                               // cut character: one replacement
        {"\xE2\x82x", kBad + "x"},
        {"\xF0\x9F\x98", kBad},
        {"\x80\x80", kBad + kBad},
        {std::string("\0", 1), std::string("\0", 1)},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(SU::ToValidUtf8(c.bytes), c.expected) << testing::PrintToString(c.bytes);
        EXPECT_EQ(SU::IsValidUtf8(c.bytes), c.bytes == c.expected)
            << testing::PrintToString(c.bytes);
    }

    // The check skips ASCII a word at a time: a sequence anywhere in a longer run of ASCII, at
    // every offset from a word's start and across a word's end, is still seen.
    for (const Case& c : kCases) {
        // Even at offset 24, eight letters still follow the sequence.
        for (size_t at = 0; at <= 24; ++at) {
            std::string padded(32, 'a');
            padded.insert(at, c.bytes);
            const bool valid = SU::ToValidUtf8(padded) == padded;
            EXPECT_EQ(SU::IsValidUtf8(padded), valid)
                << testing::PrintToString(c.bytes) << " at " << at;
            // Here the view stops at the sequence's last byte, so the check also has to handle a
            // sequence at the very end. Dropping only ASCII letters leaves the expected answer
            // unchanged.
            EXPECT_EQ(SU::IsValidUtf8(std::string_view(padded).substr(0, at + c.bytes.size())),
                      valid)
                << testing::PrintToString(c.bytes) << " ending at " << at + c.bytes.size();
        }
    }

    // Characters of 1, 2, 3, 4 and 1 bytes: 11 bytes but 5 code points. A prefix of 2 is therefore
    // 3 bytes long, and one of 4 is 10 bytes.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    EXPECT_EQ(SU::CodePointCount(text), 5u);
    EXPECT_EQ(SU::Utf8Prefix(text, 0), "");
    EXPECT_EQ(SU::Utf8Prefix(text, 2), "a\xC3\xA9");
    EXPECT_EQ(SU::Utf8Prefix(text, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(SU::Utf8Prefix(text, 99), text);
}

TEST(CStringUtilTest, SortFoldsOnlyAsciiCase) {
    // "B.log", "b.LOG" and "B.log" are equal once folded and must keep this input order. The two
    // non-ASCII names are not folded together; their second bytes, 84 and A4, decide.
    CStringUtil::CSortArray names{"c.log", "B.log",    "a.log",    "b.LOG", "A.log",
                                  "_x",    "\xC3\x84", "\xC3\xA4", "B.log"};
    names.Sort();
    const std::vector<std::string> expected{"_x",    "a.log", "A.log",    "B.log",   "b.LOG",
                                            "B.log", "c.log", "\xC3\x84", "\xC3\xA4"};
    // "_" (0x5F) sorts before letters only because A..Z are folded to a..z (0x61..).
    EXPECT_EQ(std::vector<std::string>(names), expected);

    EXPECT_LT(SU::CompareNoCase("abc", "ABD"), 0);
    EXPECT_EQ(SU::CompareNoCase("ABC", "abc"), 0);
    EXPECT_LT(SU::CompareNoCase("ab", "abc"), 0);
    // As a signed char, C3 would be negative and sort before "z".
    EXPECT_GT(SU::CompareNoCase("\xC3\xA4", "z"), 0);  // bytes compare unsigned
}

// The order must equal that of the neighbour-swapping passes the comparison was defined with.
TEST(CStringUtilTest, SortMatchesNeighbourSwapPasses) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    // Few letters, in both cases, and names of at most three bytes make ties frequent, which is
    // what a test of stability needs. The "- 1" below keeps the closing NUL out of the names.
    const char kAlphabet[] = "aAbB._1";
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> reference;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            std::string name;
            for (int length = static_cast<int>(random() % 4); length > 0; --length) {
                name += kAlphabet[random() % (sizeof kAlphabet - 1)];
            }
            reference.push_back(name);
        }
        // Copied before the passes below put the reference in order.
        CStringUtil::CSortArray names(reference);
        for (bool swapped = reference.size() >= 2; swapped;) {
            swapped = false;
            for (size_t i = 0; i + 1 < reference.size(); ++i) {
                // Strictly greater: swapping equal names would lose their order, and the passes
                // would never end.
                if (SU::CompareNoCase(reference[i], reference[i + 1]) > 0) {
                    std::swap(reference[i], reference[i + 1]);
                    swapped = true;
                }
            }
        }
        names.Sort();
        ASSERT_EQ(std::vector<std::string>(names), reference);
    }
}

// Random and mangled input, and every cut of it: the parsers never crash and keep their
// invariants.
TEST(CStringUtilTest, FuzzParsers) {
    std::mt19937 random(12345);
    const std::string kSeeds[] = {
        "a=b=c\r\nkey = 42\r\n",
        "x\r\r\ny\n",
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 -2147483649",
        "\xE2\x82\xF4\x90\x80\x80\xC0\xAF\xED\xA0\x80",
    };
    std::vector<std::string> inputs(std::begin(kSeeds), std::end(kSeeds));
    for (int i = 0; i < 300; ++i) {
        std::string bytes(random() % 40, '\0');
        for (char& c : bytes) {
            // Mostly the interesting bytes: separators, line ends, digits, UTF-8 leads.
            static const char kPick[] = "=,:.\r\n -+09a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x80\xFF";
            // About one byte in four is fully random, the only way a NUL gets in; the others come
            // from the list without its closing NUL.
            c = random() % 4 == 0 ? static_cast<char>(random())
                                  : kPick[random() % (sizeof kPick - 1)];
        }
        inputs.push_back(bytes);
    }
    std::vector<std::string> lines;
    for (const std::string& input : inputs) {
        for (size_t cut = 0; cut <= input.size(); ++cut) {
            // The view is not NUL-terminated at the cut, so a helper that ignored its length would
            // read on into the rest of the input.
            const std::string_view text(input.data(), cut);

            SU::SplitLines(text, lines);
            ASSERT_FALSE(lines.empty());
            size_t kept = 0;
            for (const auto& line : lines) {
                ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos);
                kept += line.size();
            }
            ASSERT_LE(kept, text.size());
            // Joining the lines with LF gives the text with every line end made LF.
            std::string normal(text);
            // The search resumes at p, not at the start. In "x\r\r\ny" the erase leaves "x\r\ny",
            // whose CR is a line end of its own; a fresh search would take it for part of a pair
            // and lose a line.
            for (size_t p = 0; (p = normal.find("\r\n", p)) != std::string::npos;) {
                normal.erase(p, 1);
            }
            // Must follow the pass above, or each CR LF would turn into two LFs.
            for (char& c : normal) {
                if (c == '\r') c = '\n';
            }
            std::string joined = SU::Join(lines, "\n");
            // Join also ends the last line with LF, which the text does not have.
            joined.pop_back();
            ASSERT_EQ(joined, normal);

            for (int n = 0; n <= 4; ++n) {
                const std::string field = SU::GetField(text, "=", n);
                ASSERT_EQ(field.find('='), std::string::npos);
                // An empty field passes here, since an empty string is found in any text.
                ASSERT_NE(text.find(field), std::string_view::npos);
            }
            const int number = SU::StringToInt(text);
            const std::string digits = SU::IntToString(number);
            // Left out are the limits, which may stand for a larger number in the text, and 0,
            // which may mean that there was no number. The minus is dropped because zeros can part
            // it from the digits: "-0012" gives -12.
            if (number != INT_MAX && number != INT_MIN && number != 0) {
                // The number's digits appear in the text (possibly after leading zeros).
                ASSERT_NE(text.find(digits.substr(number < 0 ? 1 : 0)), std::string_view::npos);
            }

            const std::string valid = SU::ToValidUtf8(text);
            ASSERT_TRUE(SU::IsValidUtf8(valid));
            // Repaired text must pass through unchanged, so converting twice does no harm.
            ASSERT_EQ(SU::ToValidUtf8(valid), valid);
            ASSERT_EQ(SU::IsValidUtf8(text), valid == text);
            ASSERT_EQ(SU::Utf8Prefix(valid, SU::CodePointCount(valid)), valid);
        }
    }
}

}  // namespace
}  // namespace UtilsLib
