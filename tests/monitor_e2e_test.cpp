// End to end: the real logvane executable, copied into a temporary folder with its own
// logvane.ini, HOME and XDG_RUNTIME_DIR, receives real datagrams and is stopped by signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_peer.h"
#include "tests/support/temp_dir.h"
#include "utility/file_util.h"
#include "utility/string_util.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kStamp = R"(\[\d\d:\d\d:\d\d\.\d\d\d\]:)";

// One started logvane process with its standard error read through a pipe.
class Monitor {
public:
    Monitor(const std::string& exe, const testsupport::TempDir& home) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        std::vector<std::string> env_text = {
            "HOME=" + home.Path(), "XDG_RUNTIME_DIR=" + home.Path(), "PATH=/usr/bin:/bin"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
                entry.rfind("PATH=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
                entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
                env_text.push_back(entry);
            }
        }
        std::vector<char*> env;
        for (std::string& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        std::string arg0 = exe;
        std::string arg1 = "--no-window";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv, env.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_stderr = fds[0];
    }
    ~Monitor() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_stderr >= 0) ::close(m_stderr);
    }

    // Reads standard error until a line end, the end of the stream or `limit`.
    std::string ReadLine(std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_err.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd entry{m_stderr, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
            char bytes[512];
            const ssize_t got = ::read(m_stderr, bytes, sizeof(bytes));
            if (got <= 0) break;
            m_err.append(bytes, static_cast<size_t>(got));
        }
        const size_t end_of_line = m_err.find('\n');
        std::string line = m_err.substr(0, end_of_line);
        m_err.erase(0, end_of_line == std::string::npos ? m_err.size() : end_of_line + 1);
        return line;
    }
    // Exit status after the process ended (waits up to `limit`); -1 if it did not end,
    // 128 + signal when a signal ended it.
    int Wait(std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(5ms);
        }
        return m_status;
    }
    void Signal(int signal_number) {
        if (m_pid > 0) ::kill(m_pid, signal_number);
    }
    bool Started() const { return m_pid > 0 || m_status >= 0; }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    int m_stderr = -1;
    std::string m_err;
};

class MonitorE2eTest : public ::testing::Test {
protected:
    // Copies logvane to `name` in a folder of its own with a settings file that chooses a free
    // port, two channels and a log root in the temporary home. Returns the copy's path.
    std::string Install(const std::string& name, bool auto_zip = false) {
        const std::string folder = m_home / ("bin-" + name);
        fs::create_directories(folder);
        const std::string exe = folder + "/" + name;
        fs::copy_file(LOGVANE_PATH, exe, fs::copy_options::overwrite_existing);
        {
            testpeer::Peer free_port;
            m_port = free_port.Port();
        }
        // The settings file is named after the executable (logvane.ini for logvane).
        m_home.Write("bin-" + name + "/" + name + ".ini",
                     "[Setting]\r\nLogRoot__=" + m_home.Path() + "/Log\r\nLogMax___=2\r\n" +
                         "UdpPort__=" + std::to_string(m_port) +
                         "\r\nAutoZip__=" + (auto_zip ? "1" : "0") + "\r\n[LOG_02]\r\nCaption__=Second\r\n"
                         "DirName__=SECOND\r\nPrefix___=SE\r\nKeepDays_=30\r\n");
        return exe;
    }
    std::string ReadLog(const std::string& dir) {
        std::vector<std::string> names;
        UtilsLib::ListFilesIn(m_home / ("Log/" + dir), "*.log", names);
        return names.size() == 1
                   ? testsupport::TempDir::Read(m_home / ("Log/" + dir + "/" + names[0]))
                   : "";
    }

    testsupport::TempDir m_home;
    int m_port = 0;
};

TEST_F(MonitorE2eTest, EveryLineLandsBetweenStartAndStopLine) {
    Monitor monitor(Install("logvane"), m_home);
    ASSERT_TRUE(monitor.Started());
    const std::string banner = monitor.ReadLine();
    EXPECT_NE(banner.find(m_home / "Log"), std::string::npos) << banner;
    EXPECT_NE(banner.find("Ctrl-C"), std::string::npos) << banner;

    testpeer::Peer peer;
    // Echo first: the reply proves the endpoint is open; byte for byte, shown nowhere.
    ASSERT_TRUE(peer.SendTo(m_port, "$$probe \xC3\xA9"));
    EXPECT_EQ(peer.Receive(5000), "$$probe \xC3\xA9");
    peer.SendTo(m_port, "MA,stamped\n");
    peer.SendTo(m_port, "SE,second channel");
    peer.SendTo(m_port, std::string("bad \xFF byte\0cut", 14));
    // A few thousand numbered lines, at most 500 in flight: a probe answered means that the
    // monitor took everything sent before it.
    const int kLines = 3000;
    for (int i = 0; i < kLines; ++i) {
        peer.SendTo(m_port, "MA,n" + std::to_string(i));
        if (i % 500 == 499) {
            peer.SendTo(m_port, "$$sync");
            ASSERT_EQ(peer.Receive(5000), "$$sync");
        }
    }
    peer.SendTo(m_port, "last\r\n");
    peer.SendTo(m_port, "$$sync");
    ASSERT_EQ(peer.Receive(5000), "$$sync");

    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.Wait(), 0);

    // Line by line: one regular expression over the whole file would recurse once per
    // character and overflow the stack of an instrumented build.
    const std::string main_log = ReadLog("MAIN_LOG");
    std::vector<std::string> lines;
    for (size_t at = 0; at < main_log.size();) {
        const size_t end = main_log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(main_log.substr(at, end - at));
        at = end + 2;
    }
    std::vector<std::string> want = {
        std::string(kStamp) +
            R"(\*\*\*\*\* Logging Start on Logvane \*\*\*\*\* Buff Size:\[\d+\] -> \[\d+\])",
        std::string(kStamp) + "stamped", "bad \xEF\xBF\xBD byte"};
    for (int i = 0; i < kLines; ++i) want.push_back("n" + std::to_string(i));
    want.push_back(std::string(kStamp) + "last\r");
    want.push_back(std::string(kStamp) + "_____ Logging Stop on Logvane  _____");
    ASSERT_EQ(lines.size(), want.size()) << main_log.substr(0, 400);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(want[i])))
            << "line " << i << ": " << lines[i];
    }
    EXPECT_EQ(main_log.find("$$"), std::string::npos) << "probes are shown nowhere";
    EXPECT_TRUE(std::regex_match(
        ReadLog("SECOND"),
        std::regex(std::string(kStamp) + R"(\*{5} Logging Start on Logvane \*{5} .*\r\n)" +
                   "second channel\r\n" + kStamp + "_{5} Logging Stop on Logvane  _{5}\r\n")));
}

TEST_F(MonitorE2eTest, EachStopSignalEndsInOrder) {
    for (int signal_number : {SIGINT, SIGHUP}) {
        Monitor monitor(Install("logvane"), m_home);
        ASSERT_FALSE(monitor.ReadLine().empty());
        testpeer::Peer peer;
        peer.SendTo(m_port, "before stop " + std::to_string(signal_number));
        peer.SendTo(m_port, "$$sync");
        ASSERT_EQ(peer.Receive(5000), "$$sync");
        monitor.Signal(signal_number);
        EXPECT_EQ(monitor.Wait(), 0) << signal_number;
        const std::string log = ReadLog("MAIN_LOG");
        const std::string line = "before stop " + std::to_string(signal_number) + "\r\n";
        EXPECT_NE(log.find(line), std::string::npos) << signal_number;
        EXPECT_EQ(log.rfind("Logging Stop on Logvane  _____\r\n"),
                  log.size() - std::string("Logging Stop on Logvane  _____\r\n").size())
            << signal_number;
    }
}

TEST_F(MonitorE2eTest, SecondInstanceEndsAtOnceTouchingNothing) {
    const std::string exe = Install("logvane");
    Monitor first(exe, m_home);
    ASSERT_FALSE(first.ReadLine().empty());
    const std::string ini = fs::path(exe).parent_path() / "logvane.ini";
    // Make the settings file non-canonical: a start that got as far as loading would rewrite it.
    m_home.Write("bin-logvane/logvane.ini", testsupport::TempDir::Read(ini) + "\r\n; extra\r\n");
    const std::string ini_before = testsupport::TempDir::Read(ini);

    const auto t0 = std::chrono::steady_clock::now();
    Monitor second(exe, m_home);
    EXPECT_EQ(second.Wait(5s), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_EQ(second.ReadLine(100ms), "");
    EXPECT_EQ(testsupport::TempDir::Read(ini), ini_before);

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    // After the first ended, a new start succeeds at once.
    Monitor third(exe, m_home);
    EXPECT_FALSE(third.ReadLine().empty());
    third.Signal(SIGTERM);
    EXPECT_EQ(third.Wait(), 0);
}

// Runs `command` through the shell; its standard output, and its exit status in `status`.
std::string RunTool(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char bytes[256];
    size_t got;
    while ((got = std::fread(bytes, 1, sizeof(bytes), pipe)) > 0) out.append(bytes, got);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

TEST_F(MonitorE2eTest, SenderToolDeliversArgumentsLinesAndProbes) {
    Monitor monitor(Install("logvane"), m_home);
    ASSERT_FALSE(monitor.ReadLine().empty());
    const std::string send = std::string(LOGVANE_SEND_PATH) + " -p " + std::to_string(m_port);
    int status = -1;
    RunTool(send + " -c SE -s 'one two' three", status);
    EXPECT_EQ(status, 0);
    RunTool("printf 'line a\\nline b\\r\\n' | " + send, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(RunTool(send + " --probe hello", status), "$$hello\n");
    EXPECT_EQ(status, 0);
    const std::string usage = RunTool(send + " --bogus 2>&1", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(usage.find("usage: logvane-send"), std::string::npos);

    monitor.Signal(SIGTERM);
    ASSERT_EQ(monitor.Wait(), 0);
    const std::string second = ReadLog("SECOND");
    EXPECT_TRUE(std::regex_search(
        second, std::regex(std::string(kStamp) + "one two\r\n" + kStamp + "three\r\n")))
        << second;
    const std::string main_log = ReadLog("MAIN_LOG");
    EXPECT_NE(main_log.find("\r\nline a\r\nline b\r\n"), std::string::npos) << main_log;
    EXPECT_EQ(main_log.find("hello"), std::string::npos) << "the probe is shown nowhere";
}

// A channel that moves on to its next split file hands the file it left to the real archiver
// beside the monitor, which packs it into a ZIP archive of the same name and deletes it.
TEST_F(MonitorE2eTest, SplitHandsTheLeftFileToTheArchiver) {
    const std::string exe = Install("logvane", true);
    fs::copy_file(LOGBALE_PATH, fs::path(exe).parent_path() / "logbale");
    Monitor monitor(exe, m_home);
    ASSERT_FALSE(monitor.ReadLine().empty());

    // 12,000 lines of 1,000 bytes: the first file passes 10 MiB and the channel moves on.
    testpeer::Peer peer;
    const std::string body(990, 'x');
    for (int i = 0; i < 12000; ++i) {
        peer.SendTo(m_port, "MA," + std::to_string(100000 + i) + body);
        if (i % 500 == 499) {
            peer.SendTo(m_port, "$$sync");
            ASSERT_EQ(peer.Receive(5000), "$$sync");
        }
    }
    const std::string folder = m_home / "Log/MAIN_LOG/";
    const std::string title = "MA" + UtilsLib::CStringUtil::GetDateText(std::time(nullptr));
    const std::string zip = folder + title + "-001.zip";
    const auto end = std::chrono::steady_clock::now() + 60s;
    while ((!fs::exists(zip) || fs::exists(folder + title + "-001.log")) &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    monitor.Signal(SIGTERM);
    ASSERT_EQ(monitor.Wait(), 0);

    ASSERT_TRUE(fs::exists(zip));
    EXPECT_FALSE(fs::exists(folder + title + "-001.log")) << "the archiver deletes what it packed";
    ASSERT_TRUE(fs::exists(folder + title + "-002.log"));
    int status = -1;
    const std::string listing = RunTool("unzip -l '" + zip + "' 2>&1", status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find(title + "-001.log"), std::string::npos) << listing;
    RunTool("unzip -tq '" + zip + "' >/dev/null 2>&1", status);
    EXPECT_EQ(status, 0);
    // Every line is in one of the two files, in order: the archive's and the current one.
    const std::string packed = RunTool("unzip -p '" + zip + "'", status);
    const std::string all = packed + testsupport::TempDir::Read(folder + title + "-002.log");
    size_t at = 0;
    for (int i = 0; i < 12000; ++i) {
        at = all.find(std::to_string(100000 + i) + body + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << "line " << i;
    }
}

TEST_F(MonitorE2eTest, ExecutableNameIsCheckedIgnoringCase) {
    Monitor wrong(Install("monitor"), m_home);
    EXPECT_EQ(wrong.ReadLine(), "Internal Error! (FileName)");
    EXPECT_NE(wrong.Wait(), 0);
    EXPECT_FALSE(fs::exists(m_home / "Log")) << "nothing was started";

    Monitor upper(Install("LogVane"), m_home);
    EXPECT_NE(upper.ReadLine().find("Ctrl-C"), std::string::npos);
    upper.Signal(SIGTERM);
    EXPECT_EQ(upper.Wait(), 0);
}

}  // namespace
