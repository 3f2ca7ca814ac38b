/*
 * Runs the grep command from its argument list to its exit status over a small log tree in a
 * temporary directory. The fixture writes three log files for two channels, and its Run parses the
 * arguments, calls the command with temporary files as its output streams and keeps what was
 * written for the tests to compare. The tests cover the choice of days and channels, the matching
 * options, the errors, an unreadable archive and the reading of settings.
 */
#include "monitor/grep_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "monitor/grep/day_file.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The rewind is needed even though the file was just written: stdio requires a repositioning
// between writing and reading the same stream, and the text starts at the beginning.
std::string ReadAll(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, got);
    return text;
}

// Two channels over a temporary log root, today 2026-03-14.
class GrepCommandTest : public ::testing::Test {
protected:
    // The second channel has the earlier line of the day, so output in channel order would differ
    // from output in time order. The capital T in one line tells a search that minds case from one
    // that does not, and the file of the day before shows which days were searched.
    void SetUp() override {
        SetDefaultSettings(m_settings);
        m_settings.LogRoot = m_dir.Path();
        m_settings.LogMax = 2;
        m_settings.Log[0] = {"Db", "db", "DB", 30};
        m_settings.Log[1] = {"Net", "net", "NE", 30};
        m_dir.Write("db/DB20260313.log", "[09:00:00.000]:timeout yesterday\r\n");
        m_dir.Write("db/DB20260314.log", "[10:00:02.000]:Timeout db\r\n");
        m_dir.Write("net/NE20260314.log", "[10:00:01.000]:timeout net\r\n");
    }

    // Arguments that the parser refuses never reach the command. Its message and the error status
    // are stored in the same places, so a test treats both kinds of failure alike.
    int Run(const std::vector<std::string>& args) {
        const MonitorOptions options = ParseMonitorOptions(args);
        // A temporary file from tmpfile disappears when it is closed, so nothing has to be removed
        // after a run.
        FilePtr out(std::tmpfile());
        FilePtr err(std::tmpfile());
        const int status =
            options.action == MonitorOptions::Action::kGrep
                ? RunGrepCommand(options.grep, m_settings, m_today, out.get(), err.get())
                : kGrepExitError;
        m_out = ReadAll(out.get());
        m_err =
            options.action == MonitorOptions::Action::kGrep ? ReadAll(err.get()) : options.error;
        return status;
    }

    TempDir m_dir;
    CSetting m_settings;
    // A fixed day in place of LocalToday keeps the results independent of the clock and in step
    // with the file names above.
    int m_today = *DayFromDate(2026, 3, 14);
    std::string m_out;
    std::string m_err;
};

TEST_F(GrepCommandTest, PrintsHitsAndExitsAsGrepDoes) {
    const std::string db = m_dir / "db/";
    const std::string net = m_dir / "net/";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        const char* err;  // a piece of the message, "" for none
    };
    // Some rows rest on details of the logs. "time" with -w finds nothing, because it occurs only
    // as a part of "timeout". The pattern ending in "$" matches although the lines end in CR LF,
    // so the line end is not part of the text searched. --to alone moves the first day as well,
    // which leaves out the hits of the 14th.
    const Case cases[] = {
        {{"--grep", "timeout"},
         0,
         "Net " + net + "NE20260314.log(1):[10:00:01.000]:timeout net\n" + "Db " + db +
             "DB20260314.log(1):[10:00:02.000]:Timeout db\n",
         ""},
        {{"--grep=timeout", "--case"},
         0,
         "Net " + net + "NE20260314.log(1):[10:00:01.000]:timeout net\n",
         ""},
        {{"--grep", "timeout", "--channel", "DB", "--from", "2026-03-13"},
         0,
         "Db " + db + "DB20260313.log(1):[09:00:00.000]:timeout yesterday\n" + "Db " + db +
             "DB20260314.log(1):[10:00:02.000]:Timeout db\n",
         ""},
        {{"--grep", "timeout", "--to=2026-03-13"},
         0,
         "Db " + db + "DB20260313.log(1):[09:00:00.000]:timeout yesterday\n",
         ""},
        {{"--grep", "time", "-w"}, 1, "", ""},
        {{"--grep", "time(out)? (db|net)$", "-Ei", "--channel=NE"},
         0,
         "Net " + net + "NE20260314.log(1):[10:00:01.000]:timeout net\n",
         ""},
        {{"--grep", "nothing"}, 1, "", ""},
        {{"--grep", "timeout", "--channel", "XX"}, 2, "", "--channel XX"},
        {{"--grep", "(", "-E"}, 2, "", "bad regular expression"},
        {{"--grep", "timeout", "--from", "2026-03-15"}, 2, "", "after"},
        {{"--grep", "timeout", "--from", "2026-02-30"}, 2, "", "is not a date"},
        {{"--grep"}, 2, "", "--grep needs a value"},
        {{"--grep", "x", "--no-window"}, 2, "", "unknown option '--no-window'"},
    };
    for (const Case& c : cases) {
        const std::string name = testing::PrintToString(c.args);
        EXPECT_EQ(Run(c.args), c.status) << name;
        EXPECT_EQ(m_out, c.out) << name;
        // An empty piece is found in every string, so this check says nothing for the rows that
        // expect no message; the one below demands that stderr is really empty.
        EXPECT_NE(m_err.find(c.err), std::string::npos) << name << ": " << m_err;
        if (*c.err == '\0') {
            EXPECT_EQ(m_err, "") << name;
        }
    }
}

// A file that cannot be read is named on stderr and makes the status 2, while the hits of the
// others are still printed.
TEST_F(GrepCommandTest, ReportsUnreadableFiles) {
    // These 14 bytes are fewer than the 22 of the smallest ZIP end record, so this cannot be an
    // archive. It has the same channel and day as a readable log, whose hit must still appear. The
    // fixture is made anew for each test, so the file does not disturb the others.
    m_dir.Write("net/NE20260314.zip", "not an archive");
    EXPECT_EQ(Run({"--grep", "timeout", "--zip"}), 2);
    EXPECT_NE(m_err.find("NE20260314.zip: not a ZIP archive"), std::string::npos) << m_err;
    EXPECT_NE(m_out.find("timeout net"), std::string::npos);
    EXPECT_NE(m_out.find("Timeout db"), std::string::npos);
}

// The value 2 shows that the text was applied, and the comparison after it that the file kept its
// content. The second call covers a missing file, which must not be created with the defaults.
TEST_F(GrepCommandTest, ReadsTheSettingsWithoutWritingThem) {
    const std::string ini = m_dir.Write("logvane.ini", "[Setting]\nLogMax___=2\n");
    const CSetting read = ReadSettingsForGrep(ini);
    EXPECT_EQ(read.LogMax, 2);
    EXPECT_EQ(TempDir::Read(ini), "[Setting]\nLogMax___=2\n");
    ReadSettingsForGrep(m_dir / "missing.ini");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing.ini"));
}

}  // namespace
