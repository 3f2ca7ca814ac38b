/*
 * Checks the reader, the canonical writer and the save functions against records and texts built
 * apart from them. The table tests write a file or change a record, then compare the record
 * through Describe and the file by its bytes. The fixture fixes HOME, because the default LogRoot
 * comes from it, and restores it afterwards. Tests of the process-wide record use the file at
 * GetIniPath() and remove it before and after; they share that path and the static record, so they
 * must run one after the other.
 */
#include "settings/setting.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "settings/settings_rewrite.h"
#include "tests/support/temp_dir.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using UtilsLib::CStringUtil;
using namespace std::string_literals;

// Passed to LoadSettings in place of the machine's real addresses, so the BindIp results are the
// same everywhere.
const std::vector<std::string> kAdapters = {"192.168.1.5", "10.0.0.7"};

// Every field, written independently of FormatSettings so that a fault there cannot hide
// the same fault in a comparison.
std::string Describe(const CSetting& s) {
    std::ostringstream out;
    // The brackets make blanks at the ends of a text visible, as in the face name "Arial ". A
    // field added to CSetting must be added here by hand, or the comparisons do not see it.
    out << "LogMax=" << s.LogMax << " LogRoot=[" << s.LogRoot << "] LogSplit=" << s.LogSplit
        << " AutoZip=" << s.AutoZip << " BindIp=[" << s.BindIp << "] UdpPort=" << s.UdpPort
        << " Editor=[" << s.Editor << "] FontName=[" << s.FontName << "] FontSize=" << s.FontSize;
    // Covers all 20 channels, so a value that lands in the wrong channel shows up as well.
    for (int i = 0; i < kChannelCount; ++i) {
        const CLogSetting& log = s.Log[i];
        out << "\n"
            << i << ": [" << log.Caption << "] [" << log.DirName << "] [" << log.Prefix << "] "
            << log.KeepDays;
    }
    return out.str();
}

// LogRoot depends on HOME, so the result matches the hand-written text only while the fixture's
// HOME is set.
CSetting Defaults() {
    CSetting s;
    SetDefaultSettings(s);
    return s;
}

// The canonical text with all defaults for HOME=/home/tester, written out by hand.
std::string DefaultCanonicalText() {
    std::string text =
        "[Setting]\r\n"
        "LogRoot__=/home/tester/Log\r\n"
        "LogMax___=1\r\n"
        "LogSplit_=1\r\n"
        "AutoZip__=1\r\n"
        "BindIp___=127.0.0.1\r\n"
        "UdpPort__=5588\r\n"
        "Editor___=/usr/bin/xdg-open\r\n"
        "Font_____=DejaVu Sans Mono,10\r\n"
        "\r\n"
        "[LOG_01]\r\n"
        "Caption__=Main\r\n"
        "DirName__=MAIN_LOG\r\n"
        "Prefix___=MA\r\n"
        "KeepDays_=30\r\n";
    // The blank line goes before each header, so none follows the last channel. The 15 lines above
    // and 19 times 6 here make 129.
    for (int n = 2; n <= 20; ++n) {
        text += "\r\n[LOG_" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "]\r\n";
        text += "Caption__=\r\nDirName__=\r\nPrefix___=\r\nKeepDays_=30\r\n";
    }
    return text;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement may contain `from`, as the
    // "unknown key" case does with "[LOG_02]". `from` must not be empty: an empty string is found
    // at every position and the loop would not end.
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// Puts the file's modification time an hour into the past and returns it.
fs::file_time_type AgeFile(const std::string& path) {
    // An hour is far more than the resolution of a file system's time stamps, so even an immediate
    // rewrite gets a clearly different time.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(path, old);
    // Read back rather than returning `old`, because the file system may store the time more
    // coarsely than the clock gives it.
    return fs::last_write_time(path);
}

// Checks the invariants that every loaded record keeps.
void ExpectInvariants(const CSetting& s, const std::vector<std::string>& adapters,
                      const std::string& what) {
    // UdpPort and FontSize are missing here on purpose: the reader sets no bounds for them. `what`
    // names the input in a failure message.
    EXPECT_GE(s.LogMax, 1) << what;
    EXPECT_LE(s.LogMax, kChannelCount) << what;
    EXPECT_TRUE(s.LogSplit == 0 || s.LogSplit == 1) << what;
    EXPECT_TRUE(s.AutoZip == 0 || s.AutoZip == 1) << what;
    EXPECT_TRUE(s.BindIp == "127.0.0.1" ||
                std::find(adapters.begin(), adapters.end(), s.BindIp) != adapters.end())
        << what;
    EXPECT_FALSE(UtilsLib::EndsWithBackslash(s.LogRoot)) << what;
    // Broken UTF-8 could come from the file's bytes or from a cut inside a character, so the texts
    // are checked after loading.
    for (const std::string* text : {&s.LogRoot, &s.BindIp, &s.Editor, &s.FontName}) {
        EXPECT_TRUE(CStringUtil::IsValidUtf8(*text)) << what;
    }
    for (const CLogSetting& log : s.Log) {
        EXPECT_GE(log.KeepDays, 0) << what;
        EXPECT_LE(log.KeepDays, 180) << what;
        EXPECT_TRUE(CStringUtil::IsValidUtf8(log.Prefix)) << what;
        // Counts code points; two of them may take up to eight bytes.
        EXPECT_LE(CStringUtil::CodePointCount(log.Prefix), 2u) << what;
        EXPECT_FALSE(UtilsLib::EndsWithBackslash(log.DirName)) << what;
        EXPECT_TRUE(CStringUtil::IsValidUtf8(log.Caption)) << what;
        EXPECT_TRUE(CStringUtil::IsValidUtf8(log.DirName)) << what;
    }
}

// Each test gets a temp folder and a fixed HOME, so the defaults do not depend on the machine.
class SettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        // Tells an unset HOME from an empty one, so that TearDown can remove the variable instead
        // of setting it to "".
        m_had_home = home != nullptr;
        // Copied into a string, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (m_had_home) m_home = home;
        ::setenv("HOME", "/home/tester", 1);
        // The folder "bin" is not made here; tests that need it beforehand create it, and the
        // missing-file test expects the load to create it.
        m_ini = m_dir / "bin/logvane.ini";
    }
    void TearDown() override {
        if (m_had_home) {
            ::setenv("HOME", m_home.c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    TempDir m_dir;
    std::string m_ini;
    bool m_had_home = false;
    std::string m_home;
};

TEST_F(SettingTest, MissingFileIsWrittenWithCanonicalDefaults) {
    const std::string expected = DefaultCanonicalText();
    // Checks the writer alone first, so that a fault in the text is told apart from a fault in the
    // load below.
    EXPECT_EQ(FormatSettings(Defaults()), expected);

    CSetting s;
    ASSERT_EQ(LoadSettings(s, m_ini, kAdapters), 0);  // creates the missing folder "bin"
    EXPECT_EQ(TempDir::Read(m_ini), expected);
    EXPECT_EQ(Describe(s), Describe(Defaults()));

    // 129 lines, each ended by CR LF, and no other line end.
    size_t crlf = 0;
    // Steps over both bytes of the pair just found.
    for (size_t pos = 0; (pos = expected.find("\r\n", pos)) != std::string::npos; pos += 2) {
        ++crlf;
    }
    EXPECT_EQ(crlf, 129u);
    // With 129 pairs, 129 LF and 129 CR, neither character can stand alone anywhere in the text.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 129);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\r'), 129);
}

TEST_F(SettingTest, CanonicalFileIsNotTouched) {
    m_dir.Write("bin/logvane.ini", DefaultCanonicalText());
    // A rewrite with the same bytes would pass the content check; the aged time stamp is what
    // reveals it.
    const fs::file_time_type old = AgeFile(m_ini);

    CSetting s;
    EXPECT_EQ(LoadSettings(s, m_ini, kAdapters), 0);
    EXPECT_EQ(TempDir::Read(m_ini), DefaultCanonicalText());
    EXPECT_EQ(fs::last_write_time(m_ini), old);
    EXPECT_EQ(Describe(s), Describe(Defaults()));
}

TEST_F(SettingTest, DifferingFileIsRewrittenCanonically) {
    const std::string canonical = DefaultCanonicalText();
    // Each text differs from the canonical one in form or says nothing at all, so every case must
    // end with the default record and the canonical file.
    struct Case {
        const char* name;
        std::string text;
    };
    std::string swapped =
        ReplaceAll(canonical, "LogMax___=1\r\nLogSplit_=1\r\n", "LogSplit_=1\r\nLogMax___=1\r\n");
    // The byte-order mark of little-endian UTF-16. The text is pure ASCII, so each byte followed
    // by a zero byte is its correct UTF-16 form.
    std::string utf16 = "\xFF\xFE";
    for (char c : canonical) {
        utf16 += c;
        utf16 += '\0';
    }
    const Case cases[] = {
        {"trailing blank", ReplaceAll(canonical, "LogMax___=1\r\n", "LogMax___=1 \r\n")},
        {"comment", "; my settings\r\n" + canonical},
        {"key order", swapped},
        {"LF only", ReplaceAll(canonical, "\r\n", "\n")},
        {"CR only", ReplaceAll(canonical, "\r\n", "\r")},
        {"no final line end", canonical.substr(0, canonical.size() - 2)},
        {"blank line at end", canonical + "\r\n"},
        {"unknown key", ReplaceAll(canonical, "[LOG_02]\r\n", "[LOG_02]\r\nColour___=red\r\n")},
        {"byte-order mark", "\xEF\xBB\xBF" + canonical},
        {"saved as UTF-16", utf16},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        m_dir.Write("bin/logvane.ini", c.text);
        // Aged before each load, so that the changed time stamp proves a write in this very case.
        const fs::file_time_type old = AgeFile(m_ini);
        CSetting s;
        EXPECT_EQ(LoadSettings(s, m_ini, kAdapters), 0) << c.name;
        EXPECT_EQ(TempDir::Read(m_ini), canonical) << c.name;
        EXPECT_NE(fs::last_write_time(m_ini), old) << c.name;
        EXPECT_EQ(Describe(s), Describe(Defaults())) << c.name;
    }
}

// The lenient reader: each case is a file and the change it makes to the default record.
TEST_F(SettingTest, ReadsLeniently) {
    struct Case {
        const char* name;
        std::string text;
        // Applied to a default record. An empty lambda therefore says that the text must have no
        // effect.
        std::function<void(CSetting&)> expect;
    };
    // The texts are fragments: fields they do not mention keep their defaults. The NUL case
    // carries the "s" suffix, without which the string would end at the NUL and the bytes behind
    // it would never reach the file.
    const Case cases[] = {
        {"lower-case header is unknown", "[setting]\r\nLogMax___=5\r\n", [](CSetting&) {}},
        {"one-digit channel header is unknown",
         "[Setting]\r\n[LOG_1]\r\nCaption__=One\r\nLogMax___=4\r\n",
         [](CSetting& s) { s.LogMax = 4; }},
        {"lower-case key is unknown", "[Setting]\r\nlogmax___=5\r\n", [](CSetting&) {}},
        {"trailing slashes removed", "[Setting]\r\nLogRoot__=/srv/logs//\r\n",
         [](CSetting& s) { s.LogRoot = "/srv/logs"; }},
        {"root of only a slash is empty", "[Setting]\r\nLogRoot__=/\r\n",
         [](CSetting& s) { s.LogRoot = ""; }},
        {"DirName trailing slashes removed", "[LOG_01]\r\nDirName__=Main/Sub///\r\n",
         [](CSetting& s) { s.Log[0].DirName = "Main/Sub"; }},
        {"bare key empties a string", "[Setting]\r\nEditor___\r\n",
         [](CSetting& s) { s.Editor = ""; }},
        {"bare key zeroes a number", "[Setting]\r\nUdpPort__\r\n",
         [](CSetting& s) { s.UdpPort = 0; }},
        {"value ends at the second equal sign", "[Setting]\r\nEditor___=/opt/a=b\r\n",
         [](CSetting& s) { s.Editor = "/opt/a"; }},
        {"quotes removed", "[Setting]\r\nEditor___=\"/opt/my editor/ed\"\r\n",
         [](CSetting& s) { s.Editor = "/opt/my editor/ed"; }},
        {"inner quote removed", "[Setting]\r\nEditor___=/opt/x\"y\r\n",
         [](CSetting& s) { s.Editor = "/opt/xy"; }},
        {"font name keeps its blank", "[Setting]\r\nFont_____=Arial , 12\r\n",
         [](CSetting& s) {
             // The face name is the field before the comma, untrimmed; the blank before 12 does
             // not disturb the number.
             s.FontName = "Arial ";
             s.FontSize = 12;
         }},
        {"font without comma has size 0", "[Setting]\r\nFont_____=Arial\r\n",
         [](CSetting& s) {
             s.FontName = "Arial";
             // Not the default 10: the missing second field is read as an empty number.
             s.FontSize = 0;
         }},
        {"font size stops at the second comma", "[Setting]\r\nFont_____=Mono,9,3\r\n",
         [](CSetting& s) {
             s.FontName = "Mono";
             // The size is the text between the first and the second comma, so the 3 is dropped.
             s.FontSize = 9;
         }},
        {"LogMax 0", "[Setting]\r\nLogMax___=0\r\n", [](CSetting& s) { s.LogMax = 1; }},
        {"LogMax 25", "[Setting]\r\nLogMax___=25\r\n", [](CSetting& s) { s.LogMax = 20; }},
        {"LogMax -3", "[Setting]\r\nLogMax___=-3\r\n", [](CSetting& s) { s.LogMax = 1; }},
        {"LogMax text", "[Setting]\r\nLogMax___=many\r\n", [](CSetting& s) { s.LogMax = 1; }},
        {"LogMax digits then text", "[Setting]\r\nLogMax___= 7x \r\n",
         [](CSetting& s) { s.LogMax = 7; }},
        {"KeepDays 365 and -5", "[LOG_01]\r\nKeepDays_=365\r\n[LOG_02]\r\nKeepDays_=-5\r\n",
         [](CSetting& s) {
             // Both ends of the range 0..180: 365 is cut to 180 and -5 is raised to 0.
             s.Log[0].KeepDays = 180;
             s.Log[1].KeepDays = 0;
         }},
        {"switches", "[Setting]\r\nLogSplit_=2\r\nAutoZip__=0\r\n",
         [](CSetting& s) {
             // Any non-zero number switches on and is stored as 1, so the file is rewritten with 1
             // instead of 2.
             s.LogSplit = 1;
             s.AutoZip = 0;
         }},
        {"port without bounds", "[Setting]\r\nUdpPort__=-1\r\n",
         [](CSetting& s) { s.UdpPort = -1; }},
        {"prefix ABC", "[LOG_01]\r\nPrefix___=ABC\r\n",
         [](CSetting& s) { s.Log[0].Prefix = "AB"; }},
        {"prefix counts code points", "[LOG_03]\r\nPrefix___=\xC3\x84\xE2\x82\xAC\xC3\x9C\r\n",
         [](CSetting& s) { s.Log[2].Prefix = "\xC3\x84\xE2\x82\xAC"; }},
        {"empty prefix kept", "[LOG_01]\r\nPrefix___=\r\n",
         [](CSetting& s) { s.Log[0].Prefix = ""; }},
        {"keys before any header ignored", "LogMax___=7\r\n[Setting]\r\nUdpPort__=6000\r\n",
         [](CSetting& s) { s.UdpPort = 6000; }},
        {"unknown header keeps the section",
         "[LOG_02]\r\nCaption__=Two\r\n[LOG_21]\r\nCaption__=Still two\r\nKeepDays_=7\r\n",
         [](CSetting& s) {
             // "[LOG_21]" is one past the last channel and therefore unknown, so the keys after it
             // still go to "[LOG_02]", index 1.
             s.Log[1].Caption = "Still two";
             s.Log[1].KeepDays = 7;
         }},
        {"channel section before [Setting]",
         "[LOG_03]\r\nCaption__=Three\r\n[Setting]\r\nLogMax___=3\r\n",
         [](CSetting& s) {
             // "[LOG_03]" is index 2. The channel is filled although LogMax is not read until
             // later, so the order of the sections does not matter.
             s.Log[2].Caption = "Three";
             s.LogMax = 3;
         }},
        {"key of the other section ignored",
         "[LOG_01]\r\nLogMax___=5\r\n[Setting]\r\nCaption__=X\r\n", [](CSetting&) {}},
        {"last of a repeated key wins", "[Setting]\r\nUdpPort__=1\r\nUdpPort__=2\r\n",
         [](CSetting& s) { s.UdpPort = 2; }},
        {"blanks and tabs trimmed", "  [Setting] \t\r\n\t LogMax___ =  4  \r\n",
         [](CSetting& s) { s.LogMax = 4; }},
        {"indented comment skipped", "[Setting]\r\n   ; LogMax___=5\r\n", [](CSetting&) {}},
        {"LF and CR line ends", "[Setting]\nLogMax___=2\r[LOG_20]\nCaption__=Last\n",
         [](CSetting& s) {
             // The text mixes LF and a lone CR, and each must end a line; otherwise "[LOG_20]"
             // would become part of the LogMax value.
             s.LogMax = 2;
             s.Log[19].Caption = "Last";
         }},
        {"text ends at a NUL byte", "[Setting]\r\nLogMax___=3\r\n\0LogMax___=9\r\n"s,
         [](CSetting& s) { s.LogMax = 3; }},
        {"invalid UTF-8 becomes U+FFFD", "[LOG_01]\r\nCaption__=A\xFF\x42\r\n",
         [](CSetting& s) {
             // 0xFF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The literal is
             // split because "\xBDB" would take the B as a further hex digit.
             s.Log[0].Caption =
                 "A\xEF\xBF\xBD"
                 "B";
         }},
    };
    for (const Case& c : cases) {
        m_dir.Write("bin/logvane.ini", c.text);
        CSetting s;
        EXPECT_EQ(LoadSettings(s, m_ini, kAdapters), 0) << c.name;
        CSetting expected = Defaults();
        c.expect(expected);
        EXPECT_EQ(Describe(s), Describe(expected)) << c.name;
        // The file must hold the corrected values as well, for example 20 where it said 25.
        EXPECT_EQ(TempDir::Read(m_ini), FormatSettings(expected)) << c.name;
    }
}

TEST_F(SettingTest, BindIpIsCheckedAgainstAdapters) {
    struct Case {
        std::vector<std::string> adapters;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {kAdapters, "10.0.0.7", "10.0.0.7"},   {kAdapters, "192.168.1.5", "192.168.1.5"},
        {kAdapters, "127.0.0.1", "127.0.0.1"}, {kAdapters, "0.0.0.0", "127.0.0.1"},
        {kAdapters, "localhost", "127.0.0.1"}, {kAdapters, "10.0.0.70", "127.0.0.1"},
        {kAdapters, "", "127.0.0.1"},          {{}, "10.0.0.7", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        // The value ends the file without a line end, so this also shows that the last line counts
        // without one.
        m_dir.Write("bin/logvane.ini", std::string("[Setting]\r\nBindIp___=") + c.value);
        CSetting s;
        LoadSettings(s, m_ini, c.adapters);
        EXPECT_EQ(s.BindIp, c.expected) << c.value;
        // The CR LF in the search text makes the match cover the whole value, so a longer address
        // with the same beginning would not be accepted.
        EXPECT_NE(TempDir::Read(m_ini).find(std::string("BindIp___=") + c.expected + "\r\n"),
                  std::string::npos)
            << c.value;
    }
}

// Cuts, random bytes and shuffled lines never crash the reader, and every loaded record keeps
// its invariants. The rewritten text then settles: reading it back and writing it again gives
// the same text after at most one more pass (quoted blanks are trimmed only on the next read).
TEST_F(SettingTest, MangledFilesKeepTheInvariants) {
    // Every key kind, values beyond their bounds, quotes, multi-byte text and an unknown header.
    const std::string seed =
        "; comment\r\n"
        "[Setting]\r\nLogRoot__=/srv/log//\r\nLogMax___=3\r\nLogSplit_=2\r\nAutoZip__=0\r\n"
        "BindIp___=10.0.0.7\r\nUdpPort__=-6000\r\nEditor___=\"/opt/my ed\"\r\n"
        "Font_____= Mono ,11,2\r\n\r\n"
        "[LOG_02]\r\nCaption__=Zweite Größe\r\nDirName__=Two/\r\nPrefix___=ÄÖÜ\r\n"
        "KeepDays_=200\r\n"
        "[LOG_03]\r\nCaption__=Drei\r\nDirName__=x=y\r\nPrefix___=\"\r\nKeepDays_=-4\r\n"
        "[LOG_21]\r\nLogMax___=9\r\nPrefix___=  \"A B\"  \r\n";

    // ext4 flushes a file that was truncated and rewritten when it is closed, some ms each;
    // hundreds of rewrites go to memory-backed /dev/shm where the machine has it.
    std::unique_ptr<TempDir> shm;
    if (fs::is_directory("/dev/shm")) {
        const char* tmpdir = std::getenv("TMPDIR");
        // A copy, because the setenv below may invalidate the pointer from getenv. TMPDIR is
        // changed just while the TempDir is created and then put back, so later tests do not see
        // it.
        const std::string saved = tmpdir != nullptr ? tmpdir : "";
        ::setenv("TMPDIR", "/dev/shm", 1);
        shm = std::make_unique<TempDir>();
        if (tmpdir != nullptr) {
            ::setenv("TMPDIR", saved.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // Falls back to the fixture's folder when there is no /dev/shm or no folder could be made in
    // it.
    const TempDir& dir = shm && !shm->Path().empty() ? *shm : m_dir;
    const std::string ini = dir / "logvane.ini";

    // A fixed seed gives the same inputs on every run with the same library, so a failure in
    // "round 17" can be repeated.
    std::mt19937 rng(12345);
    auto check = [&](const std::string& text, const std::string& what) {
        dir.Write("logvane.ini", text);
        CSetting s;
        LoadSettings(s, ini, kAdapters);
        ExpectInvariants(s, kAdapters, what);
        // Holds for both outcomes of the load: a canonical file that was left alone and a file
        // that was rewritten.
        EXPECT_EQ(TempDir::Read(ini), FormatSettings(s)) << what;

        // The second pass reads the canonical text onto fresh defaults. With Prefix___=" x" the
        // first record holds " x", the second "x", so the two records may differ and are not
        // compared.
        CSetting again = Defaults();
        ApplySettingsText(again, FormatSettings(s));
        ExpectInvariants(again, kAdapters, what);
        const std::string settled = FormatSettings(again);
        CSetting third = Defaults();
        ApplySettingsText(third, settled);
        // From the second pass on the text must no longer move; otherwise each start could rewrite
        // the file again.
        EXPECT_EQ(FormatSettings(third), settled) << what;
    };

    // Runs from the empty text to the complete seed, so some cuts fall inside a key, a header or a
    // multi-byte character such as the "ö" in "Größe".
    for (size_t n = 0; n <= seed.size(); ++n) {
        check(seed.substr(0, n), "cut at " + std::to_string(n));
        // Stops at the first bad input, since the following cuts would most likely repeat the same
        // failure.
        if (HasFailure()) return;
    }

    std::vector<std::string> lines;
    CStringUtil::SplitLines(seed, lines);
    // Bytes drawn from here form brackets, equal signs and line ends far more often than evenly
    // random bytes would. C3 and A4 make a character together but are drawn singly, which gives
    // broken UTF-8.
    const std::string alphabet = "[]=;\",/ \t\r\nLOG_0123Setting\xC3\xA4\xFF";
    // 300 rounds, 100 for each of the three kinds of damage.
    for (int round = 0; round < 300; ++round) {
        std::string text;
        switch (round % 3) {
            case 0: {  // random bytes, mostly from the file's own alphabet
                const size_t size = rng() % 400;
                for (size_t i = 0; i < size; ++i) {
                    // About one byte in four may have any value, NUL included; the rest come from
                    // the alphabet.
                    text += rng() % 4 == 0 ? static_cast<char>(rng() % 256)
                                           : alphabet[rng() % alphabet.size()];
                }
                break;
            }
            case 1: {  // the seed's lines shuffled, with line ends of every kind
                // Shuffles a copy, so `lines` keeps the seed's order for the later rounds.
                std::vector<std::string> shuffled = lines;
                std::shuffle(shuffled.begin(), shuffled.end(), rng);
                const char* ends[] = {"\r\n", "\n", "\r"};
                for (const std::string& line : shuffled) text += line + ends[rng() % 3];
                break;
            }
            default: {  // the seed with bytes overwritten, dropped and repeated
                text = seed;
                // One to eight edits, each working on the result of the one before.
                for (int edits = 1 + rng() % 8; edits > 0; --edits) {
                    const size_t pos = rng() % text.size();
                    switch (rng() % 3) {
                        case 0:
                            text[pos] = static_cast<char>(rng() % 256);
                            break;
                        case 1:
                            // erase stops at the end of the text, so a count that reaches beyond
                            // it is allowed.
                            text.erase(pos, 1 + rng() % 20);
                            break;
                        default:
                            // substr makes a separate copy before the insert changes the text; up
                            // to 39 bytes then stand there twice.
                            text.insert(pos, text.substr(pos, rng() % 40));
                            break;
                    }
                    // The next edit computes rng() % text.size(), which would divide by zero on an
                    // empty text.
                    if (text.empty()) text = "[";
                }
                break;
            }
        }
        check(text, "round " + std::to_string(round));
        if (HasFailure()) return;
    }
}

// A file that exists but cannot be read keeps its content; the defaults serve the run.
TEST_F(SettingTest, UnreadableFileIsLeftAlone) {
    // Neither canonical nor equal to the defaults, so a load that did read the file would show in
    // the record and in a rewrite.
    const std::string user_text = "[Setting]\r\nLogMax___=4\r\n";
    m_dir.Write("bin/logvane.ini", user_text);
    // The file stays writable, so an unwanted overwrite would succeed and be noticed at the end.
    ASSERT_EQ(::chmod(m_ini.c_str(), 0200), 0);  // writable, not readable

    // The superuser reads any file, so the load runs in a child as an ordinary user that owns
    // the (write-only) file and its folders.
    const bool as_root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (as_root) {
        // The folders change owner too, so that the child can reach the file and missing rights on
        // them cannot be what keeps it unchanged.
        for (const std::string& path : {m_dir.Path(), m_dir / "bin", m_ini}) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
        }
    }
    // Reports through a number, because a gtest expectation that fails in the forked child is not
    // counted in the parent.
    auto load = [&]() -> int {  // 0 when everything in the child went as expected
        CSetting s;
        if (LoadSettings(s, m_ini, kAdapters) != 0) return 1;
        return Describe(s) == Describe(Defaults()) ? 0 : 2;
    };
    if (as_root) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        // The child must leave through _exit: a normal return would run the fixture's clean-up and
        // the remaining tests a second time.
        if (child == 0) {
            // The group goes first, since after setuid the process no longer has the right to
            // change it.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
            ::_exit(load());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit code read below is meaningful only for a child that ended by itself and not by
        // a signal.
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot switch to an ordinary user";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        EXPECT_EQ(load(), 0);
    }
    // Gives the read permission back, so that the comparison below can open the file.
    ASSERT_EQ(::chmod(m_ini.c_str(), 0600), 0);
    EXPECT_EQ(TempDir::Read(m_ini), user_text);
}

// A FIFO would block the reader and a write into it, and a file far larger than any settings
// file is no settings file; both are left alone like any file that cannot be read.
TEST_F(SettingTest, SpecialFileIsLeftAlone) {
    fs::create_directories(m_dir / "bin");
    ASSERT_EQ(::mkfifo(m_ini.c_str(), 0600), 0);
    CSetting s;
    // Nobody has the other end open, so a plain blocking open for reading would wait here; that
    // the call returns is part of the check.
    EXPECT_EQ(LoadSettings(s, m_ini, kAdapters), 0);
    EXPECT_EQ(Describe(s), Describe(Defaults()));
    EXPECT_TRUE(fs::is_fifo(m_ini));

    fs::remove(m_ini);
    // A little over 1 MiB: the x's alone fill it and the lines before them go beyond it. The valid
    // LogMax at the top would show in the record if the file were read after all.
    const std::string huge = "[Setting]\r\nLogMax___=4\r\n;" + std::string(1 << 20, 'x');
    m_dir.Write("bin/logvane.ini", huge);
    // Uses the record from the FIFO check again, as a load starts by resetting every field.
    EXPECT_EQ(LoadSettings(s, m_ini, kAdapters), 0);
    EXPECT_EQ(Describe(s), Describe(Defaults()));
    EXPECT_EQ(TempDir::Read(m_ini), huge);
}

// A folder at the path counts as no file: the defaults are in force and the write fails.
TEST_F(SettingTest, FolderAtThePathFailsTheWrite) {
    // Creates a folder that bears the name of the settings file.
    fs::create_directories(m_ini);
    CSetting s;
    EXPECT_EQ(LoadSettings(s, m_ini, kAdapters), UtilsLib::kFileOpenFailed);
    // The failed write does not touch the record: the defaults are already in it by then.
    EXPECT_EQ(Describe(s), Describe(Defaults()));
    EXPECT_TRUE(fs::is_directory(m_ini));
}

TEST_F(SettingTest, EditorAndFontAreSavedOnlyWhenChanged) {
    CSetting s = Defaults();

    // Both calls pass the values the record already holds, so they must return before any write.
    EXPECT_FALSE(SetEditor(s, "/usr/bin/xdg-open", m_ini).changed);
    EXPECT_FALSE(SetMessageFont(s, "DejaVu Sans Mono", 10, m_ini).changed);
    EXPECT_FALSE(fs::exists(m_ini));  // nothing saved

    struct Case {
        const char* name;
        std::function<SettingSave()> change;
        std::function<void(CSetting&)> expect;
    };
    // The cases build on each other: `s` and `expected` live across the loop, so the third one
    // starts from the size 12 that the second one set.
    const Case cases[] = {
        {"editor differs in case", [&] { return SetEditor(s, "/usr/bin/XDG-open", m_ini); },
         [](CSetting& e) { e.Editor = "/usr/bin/XDG-open"; }},
        {"font size only", [&] { return SetMessageFont(s, "DejaVu Sans Mono", 12, m_ini); },
         [](CSetting& e) { e.FontSize = 12; }},
        {"font name only", [&] { return SetMessageFont(s, "Noto Mono", 12, m_ini); },
         [](CSetting& e) { e.FontName = "Noto Mono"; }},
    };
    CSetting expected = Defaults();
    for (const Case& c : cases) {
        // Removed so that the content read below can only come from this case's save.
        fs::remove(m_ini);
        const SettingSave save = c.change();
        EXPECT_TRUE(save.changed) << c.name;
        EXPECT_FALSE(save.Failed()) << c.name;
        c.expect(expected);
        EXPECT_EQ(Describe(s), Describe(expected)) << c.name;
        EXPECT_EQ(TempDir::Read(m_ini), FormatSettings(expected)) << c.name;
    }
}

// A settings file that cannot be written: the new value is in force all the same, and the
// result says why the file was not written (the system's own error number).
TEST_F(SettingTest, FailedSaveOfEditorOrFontSaysWhy) {
    struct Case {
        const char* name;
        std::string ini;
        int error;
    };
    const std::string file = m_dir.Write("plain file", "x");
    // The first path runs through a plain file, which the system reports as ENOTDIR; the second
    // names an existing folder, which gives EISDIR.
    const Case cases[] = {
        {"a file where a folder should be", file + "/logvane.ini", ENOTDIR},
        {"a folder where the file should be", m_dir / "folder.ini", EISDIR},
    };
    fs::create_directories(m_dir / "folder.ini");
    for (const Case& c : cases) {
        CSetting s = Defaults();
        const SettingSave editor = SetEditor(s, "/opt/editor", c.ini);
        EXPECT_TRUE(editor.changed) << c.name;
        EXPECT_TRUE(editor.Failed()) << c.name;
        EXPECT_EQ(editor.error, c.error) << c.name << ": " << std::strerror(editor.error);
        // The new value stays in the record although it could not be stored.
        EXPECT_EQ(s.Editor, "/opt/editor") << c.name;
        const SettingSave font = SetMessageFont(s, "Other", 14, c.ini);
        EXPECT_TRUE(font.Failed()) << c.name;
        EXPECT_EQ(font.error, c.error) << c.name;
        EXPECT_EQ(s.FontSize, 14) << c.name;
    }
}

// Channels saved for the next start: the file holds them at once, the running record keeps
// its own, later saves of the editor or font keep the saved channels, and the next start reads
// the file without a change to report.
TEST_F(SettingTest, SavedChannelsWaitForTheNextStartAndLaterSavesKeepThem) {
    const std::string ini = GetIniPath();
    fs::remove(ini);
    // The file is missing, so this writes the defaults. It also drops channels that an earlier
    // test left waiting.
    ASSERT_EQ(LoadSettings(), 0);
    const ChannelSet running = ChannelsOf(GetSetting());
    ChannelSet next = running;
    next.log_max = 2;
    next.log[0].Caption = "Main app";
    // In the order Caption, DirName, Prefix, KeepDays.
    next.log[1] = {"Second", "SECOND_LOG", "SE", 9};

    const SettingSave save = SaveChannels(next);
    EXPECT_TRUE(save.changed);
    EXPECT_FALSE(save.Failed());
    EXPECT_EQ(TempDir::Read(ini), FormatSettings(WithChannels(GetSetting(), next)));
    EXPECT_TRUE(ChannelsOf(GetSetting()) == running) << "the running channels stay";
    EXPECT_TRUE(ChannelsOf(GetFileSetting()) == next);
    // The comparison is with the waiting channels; one with the running channels would find a
    // difference and write again.
    EXPECT_FALSE(SaveChannels(next).changed) << "the file holds them already";

    ASSERT_FALSE(SetEditor("/opt/editor").Failed());
    ASSERT_FALSE(SetMessageFont("Noto Mono", 12).Failed());
    // GetSetting() has the new editor and font but the old channels, so the saved ones are put in
    // to get what the file must hold.
    CSetting expected = WithChannels(GetSetting(), next);
    EXPECT_EQ(expected.Editor, "/opt/editor");
    EXPECT_EQ(TempDir::Read(ini), FormatSettings(expected));
    ASSERT_EQ(SaveSettings(), 0);
    EXPECT_EQ(TempDir::Read(ini), FormatSettings(expected));

    // A write that fails says why and saves nothing.
    fs::create_directories(m_dir / "folder.ini");
    ChannelSet other = next;
    other.log[1].Prefix = "OT";
    // Takes the overload with a path, so the failure hits the folder and the real settings file
    // keeps its content.
    const SettingSave failed = SaveChannels(other, m_dir / "folder.ini");
    EXPECT_TRUE(failed.Failed());
    EXPECT_EQ(failed.error, EISDIR) << std::strerror(failed.error);
    EXPECT_TRUE(ChannelsOf(GetFileSetting()) == next);

    // The next start: nothing rewritten, nothing to report, the saved channels in force.
    std::vector<SettingsChange> changes;
    // Stands for the next start: the waiting set is dropped and the channels come back from the
    // file. The file is canonical, so nothing is rewritten.
    EXPECT_EQ(LoadSettings(&changes), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(ChannelsOf(GetSetting()) == next);
    EXPECT_EQ(TempDir::Read(ini), FormatSettings(expected));

    // Saving the running channels back leaves nothing waiting for the next start.
    ChannelSet back = next;
    back.log_max = 1;
    // After the load above `next` is the running set, so `back` is the one that waits; saving
    // `next` again then clears it.
    ASSERT_FALSE(SaveChannels(back).Failed());
    ASSERT_FALSE(SaveChannels(next).Failed());
    EXPECT_TRUE(ChannelsOf(GetFileSetting()) == next);
    fs::remove(ini);
}

TEST_F(SettingTest, ChannelFolderJoinsRootAndDirName) {
    CSetting s = Defaults();
    // Index 19 is the last valid one; 20 and -1 below lie just outside on either side.
    s.Log[19].DirName = "LAST";
    EXPECT_EQ(GetChannelFolder(s, 0), "/home/tester/Log/MAIN_LOG");
    EXPECT_EQ(GetChannelFolder(s, 19), "/home/tester/Log/LAST");
    EXPECT_EQ(GetChannelFolder(s, 20), "");
    EXPECT_EQ(GetChannelFolder(s, -1), "");
    s.LogRoot = "";
    EXPECT_EQ(GetChannelFolder(s, 0), "MAIN_LOG");  // relative to the current folder
    // Set directly, since the reader would turn "/" into an empty root. The join must not double
    // the slash.
    s.LogRoot = "/";
    EXPECT_EQ(GetChannelFolder(s, 0), "/MAIN_LOG");
}

TEST(AdapterAddressesTest, ListsIpv4AddressesWithoutLoopbackAndZero) {
    // The old entry must be gone afterwards; if it stayed, inet_pton below would refuse it as an
    // address.
    std::vector<std::string> addresses = {"stale"};
    const int count = GetAdapterAddresses(addresses);
    EXPECT_EQ(count, static_cast<int>(addresses.size()));
    // A machine without a network adapter gives an empty list, and the test passes then as well.
    for (const std::string& address : addresses) {
        in_addr parsed{};
        EXPECT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
        EXPECT_NE(address, "0.0.0.0");
        EXPECT_NE(address.rfind("127.", 0), 0u) << address;  // loopback interfaces left out
    }
}

// The process-wide record loads from the file beside the executable.
TEST_F(SettingTest, ProcessWideRecordUsesTheFileBesideTheExecutable) {
    const std::string ini = GetIniPath();
    // Expects the place beside the executable, which GetIniPath gives when that folder is writable
    // or already holds the file.
    EXPECT_EQ(ini, UtilsLib::GetPathFolderWithSlash(UtilsLib::GetModulePath()) +
                       UtilsLib::GetPathTitle(UtilsLib::GetModulePath()) + ".ini");
    fs::remove(ini);
    EXPECT_EQ(LoadSettings(), 0);
    // Two calls must give the same object, since callers change the record through this reference.
    EXPECT_EQ(&GetSetting(), &GetSetting());
    EXPECT_EQ(TempDir::Read(ini), FormatSettings(GetSetting()));
    EXPECT_EQ(GetSetting().LogRoot, "/home/tester/Log");
    EXPECT_EQ(GetChannelFolder(0), "/home/tester/Log/MAIN_LOG");
    // Leaves no file beside the executable that a later run would read.
    fs::remove(ini);
}

}  // namespace
