// End to end: the real logvane executable, copied into a temporary folder with its own
// logvane.ini, HOME and XDG_RUNTIME_DIR, receives real datagrams and is stopped by signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/monitor_process.h"
#include "tests/support/scoped_tmpfs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_peer.h"
#include "utility/file_util.h"
#include "utility/string_util.h"
#include "utility/unique_fd.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kStamp = R"(\[\d\d:\d\d:\d\d\.\d\d\d\]:)";

using testsupport::Launch;
using testsupport::Monitor;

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
                         "\r\nAutoZip__=" + (auto_zip ? "1" : "0") +
                         "\r\n[LOG_02]\r\nCaption__=Second\r\n"
                         "DirName__=SECOND\r\nPrefix___=SE\r\nKeepDays_=30\r\n");
        return exe;
    }
    std::string ReadLog(const std::string& dir) { return testsupport::ReadOnlyLog(m_home, dir); }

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

// Under a service manager ($NOTIFY_SOCKET set, as systemd's Type=notify does) the monitor
// reports READY=1 once its start line is queued and STOPPING=1 when a stop begins.
TEST_F(MonitorE2eTest, TellsTheServiceManagerReadyAndStopping) {
    const std::string socket_path = m_home / "notify";
    UtilsLib::UniqueFd listener(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    auto receive = [&listener] {
        pollfd entry{listener.Get(), POLLIN, 0};
        char bytes[256];
        if (::poll(&entry, 1, 10000) <= 0) return std::string();
        const ssize_t n = ::recv(listener.Get(), bytes, sizeof(bytes), 0);
        return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : std::string();
    };

    ::setenv("NOTIFY_SOCKET", socket_path.c_str(), 1);
    Monitor monitor(Install("logvane"), m_home);
    ::unsetenv("NOTIFY_SOCKET");
    ASSERT_TRUE(monitor.Started());
    EXPECT_EQ(receive(), "READY=1");
    monitor.Signal(SIGTERM);
    EXPECT_EQ(receive(), "STOPPING=1");
    EXPECT_EQ(monitor.Wait(), 0);
    const std::string log = ReadLog("MAIN_LOG");
    EXPECT_NE(log.find("Logging Start on Logvane"), std::string::npos) << log;
    EXPECT_NE(log.find("Logging Stop on Logvane"), std::string::npos) << log;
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
    EXPECT_EQ(second.ReadLine(100ms),
              "logvane: a monitor of this user is already running (process " +
                  std::to_string(first.Pid()) + ")");
    EXPECT_EQ(testsupport::TempDir::Read(ini), ini_before);

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    // After the first ended, a new start succeeds at once; it rewrites the file and says so.
    Monitor third(exe, m_home);
    EXPECT_NE(third.ReadLine().find("\"; extra\" dropped"), std::string::npos);
    EXPECT_NE(third.ReadLine().find("press Ctrl-C to stop"), std::string::npos);
    third.Signal(SIGTERM);
    EXPECT_EQ(third.Wait(), 0);
}

// A folder in the lock file's place is no "already running": one line names the lock file, its
// folder and the system's reason.
TEST_F(MonitorE2eTest, UnusableLockFileIsToldWithItsCause) {
    fs::create_directories(m_home / "run/Logvane_for_Mutex.lock");
    Launch launch;
    launch.runtime_dir = m_home / "run";
    Monitor monitor(Install("logvane"), m_home, launch);
    EXPECT_EQ(monitor.Wait(5s), 1);
    EXPECT_EQ(monitor.ReadLine(), "logvane: cannot open the lock file " +
                                      (m_home / "run/Logvane_for_Mutex.lock") + " in " +
                                      (m_home / "run") + ": Is a directory");
}

// A settings file that cannot be written is told once, with its path and the system's reason,
// before the start line.
TEST_F(MonitorE2eTest, SettingsFileThatCannotBeWrittenIsToldOnce) {
    const std::string exe = Install("logvane");
    const std::string ini = m_home / "bin-logvane/logvane.ini";
    fs::remove(ini);
    fs::create_directory(ini);
    Monitor monitor(exe, m_home);
    EXPECT_EQ(monitor.ReadLine(), "logvane: the settings file " + ini +
                                      " cannot be written (Is a directory): this run uses the "
                                      "default settings, and settings changed now are not kept.");
    EXPECT_EQ(monitor.ReadLine().rfind("logvane: logs go to " + m_home / "Log (UDP ", 0), 0u);
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.Wait(), 0);
    EXPECT_EQ(monitor.ReadLine(100ms), "") << "told once";
}

// Runs `command` through the shell; its standard output, and its exit status in `status`.
std::string RunTool(const std::string& command, int& status) {
    testsupport::ChildOptions options({"/bin/sh", "-c", command});
    options.out = testsupport::Redirect::Pipe();
    testsupport::ChildProcess shell(std::move(options));
    const std::string out = shell.ReadAll();
    status = shell.Wait(std::chrono::minutes(1));
    if (shell.Signaled()) status = -1;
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

// Returns the lines of `text` (each ending in CR LF); false when its end is not a line end.
bool SplitCrLf(const std::string& text, std::vector<std::string>& lines) {
    lines.clear();
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(text.substr(at, end - at));
    }
    return at == text.size();
}

// Sends `count` numbered lines to channel 0 in steps that the monitor has surely taken (each
// step ends with a probe that must come back).
void SendNumbered(testpeer::Peer& peer, int port, int count, const std::string& body) {
    for (int i = 0; i < count; ++i) {
        peer.SendTo(port, "MA," + std::to_string(i) + body);
        if (i % 200 == 199 || i == count - 1) {
            peer.SendTo(port, "$$sync");
            ASSERT_EQ(peer.Receive(5000), "$$sync");
        }
    }
}

// A launcher that closes the standard streams or blocks the stop signals: the monitor still
// runs until it is told to stop, and a stop signal still ends it in order.
TEST_F(MonitorE2eTest, HostileLaunchStillRunsUntilStopped) {
    struct Case {
        const char* name;
        Launch launch;
    };
    Case cases[2];
    cases[0].name = "standard streams closed";
    cases[0].launch.close_standard_streams = true;
    cases[1].name = "stop signals blocked";
    cases[1].launch.block_stop_signals = true;
    for (const Case& c : cases) {
        const std::string exe = Install("logvane");
        fs::remove_all(m_home / "Log");
        Monitor monitor(exe, m_home, c.launch);
        testpeer::Peer peer;
        // Alive and receiving well after its start.
        std::this_thread::sleep_for(300ms);
        peer.SendTo(m_port, "MA,still here");
        peer.SendTo(m_port, "$$sync");
        ASSERT_EQ(peer.Receive(5000), "$$sync") << c.name;
        monitor.Signal(SIGTERM);
        EXPECT_EQ(monitor.Wait(5s), 0) << c.name;
        const std::string log = ReadLog("MAIN_LOG");
        EXPECT_NE(log.find("\r\nstill here\r\n"), std::string::npos) << c.name << ": " << log;
        EXPECT_NE(log.find("Logging Stop on Logvane"), std::string::npos) << c.name;
    }
}

// A file size limit makes the writes of a channel fail, as a full disk does: the monitor goes
// on (other channels are written), its file holds whole lines only, and at the stop it names
// the file whose lines could not be written.
TEST_F(MonitorE2eTest, FileSizeLimitIsAWriteFailureNotTheEnd) {
    Launch launch;
    launch.file_size_limit = 16384;
    Monitor monitor(Install("logvane"), m_home, launch);
    ASSERT_FALSE(monitor.ReadLine().empty());
    testpeer::Peer peer;
    SendNumbered(peer, m_port, 400, " of the size limit test, padded to grow the file faster");
    std::this_thread::sleep_for(700ms);  // a few flush passes against the limit
    peer.SendTo(m_port, "SE,second channel");
    peer.SendTo(m_port, "$$sync");
    ASSERT_EQ(peer.Receive(5000), "$$sync") << "still running";
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.Wait(), 1);
    const std::string told = monitor.ReadLine();
    EXPECT_NE(told.find("lines of channel 0 could not be written to "), std::string::npos);
    EXPECT_NE(told.find(".log: File too large"), std::string::npos) << told;

    const std::string log = ReadLog("MAIN_LOG");
    EXPECT_LE(log.size(), 16384u);
    EXPECT_GT(log.size(), 8000u);
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitCrLf(log, lines)) << "the file ends with a whole line";
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], std::to_string(i - 1) +
                                " of the size limit test, padded to grow the file faster");
    }
    EXPECT_NE(ReadLog("SECOND").find("\r\nsecond channel\r\n"), std::string::npos);
}

// Something other than a regular file at a channel's current log path (a FIFO would block
// the open, a link would lead the text into the file it names): that channel's lines cannot
// be written, the other channel is, and a stop signal is obeyed.
TEST_F(MonitorE2eTest, OnlyARegularFileIsWrittenAtTheLogPath) {
    for (const bool fifo : {true, false}) {
        const std::string exe = Install("logvane");
        fs::remove_all(m_home / "Log");
        const std::string victim = m_home.Write("victim", "precious\n");
        const std::string path =
            m_home / ("Log/MAIN_LOG/MA" + UtilsLib::CStringUtil::GetDateText(std::time(nullptr)) +
                      "-001.log");
        fs::create_directories(m_home / "Log/MAIN_LOG");
        if (fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            fs::create_symlink(victim, path);
        }
        Monitor monitor(exe, m_home);
        ASSERT_FALSE(monitor.ReadLine().empty());
        testpeer::Peer peer;
        peer.SendTo(m_port, "MA,to the first channel");
        peer.SendTo(m_port, "SE,to the second channel");
        std::this_thread::sleep_for(600ms);
        EXPECT_NE(ReadLog("SECOND").find("to the second channel"), std::string::npos)
            << (fifo ? "fifo" : "link");
        monitor.Signal(SIGTERM);
        EXPECT_EQ(monitor.Wait(5s), 1) << (fifo ? "fifo" : "link");
        EXPECT_NE(monitor.ReadLine().find("lines of channel 0 could not be written to " + path +
                                          ": not a regular file"),
                  std::string::npos);
        EXPECT_EQ(testsupport::TempDir::Read(victim), "precious\n");
        fs::remove(path);
    }
}

// A stop while the disk is still full: the file ends with the last whole line that fit, so
// the next run's start line begins a line of its own.
TEST_F(MonitorE2eTest, StopOnAFullDiskLeavesWholeLines) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string exe = Install("logvane");
    testsupport::ScopedTmpfs disk(m_home / "Log", "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    {
        Monitor monitor(exe, m_home);
        ASSERT_FALSE(monitor.ReadLine().empty());
        m_home.Write("Log/filler", std::string(50000, 'f'));
        testpeer::Peer peer;
        SendNumbered(peer, m_port, 400, " of the full disk test, padded to fill the disk faster");
        std::this_thread::sleep_for(400ms);
        monitor.Signal(SIGTERM);
        EXPECT_EQ(monitor.Wait(), 1);
        const std::string told = monitor.ReadLine();
        EXPECT_NE(told.find("could not be written to "), std::string::npos) << told;
        EXPECT_NE(told.find(": No space left on device"), std::string::npos) << told;
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitCrLf(ReadLog("MAIN_LOG"), lines)) << "the file ends with a whole line";
    ASSERT_GT(lines.size(), 2u);
    fs::remove(m_home / "Log/filler");
    {
        Monitor monitor(exe, m_home);
        ASSERT_FALSE(monitor.ReadLine().empty());
        monitor.Signal(SIGTERM);
        EXPECT_EQ(monitor.Wait(), 0);
    }
    const size_t before = lines.size();
    ASSERT_TRUE(SplitCrLf(ReadLog("MAIN_LOG"), lines));
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_TRUE(std::regex_match(lines[before],
                                 std::regex(std::string(kStamp) + R"(\*{5} Logging Start on .*)")))
        << lines[before];
}

// A monitor started without XDG_RUNTIME_DIR (cron, ssh, sudo) meets the lock of the one that
// runs in the desktop session, in the user's runtime folder where the system keeps it.
TEST_F(MonitorE2eTest, StartWithoutRuntimeDirMeetsTheSessionsLock) {
    const std::string runtime = "/run/user/" + std::to_string(::getuid());
    bool made = false;
    struct stat st;
    if (::lstat(runtime.c_str(), &st) != 0) {
        if (::geteuid() != 0 || ::mkdir(runtime.c_str(), 0700) != 0) {
            GTEST_SKIP() << runtime << " is missing and cannot be made";
        }
        made = true;
    } else if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        GTEST_SKIP() << runtime << " is not this user's folder";
    }
    const std::string exe = Install("logvane");
    {
        Launch session;
        session.runtime_dir = runtime;
        Monitor first(exe, m_home, session);
        ASSERT_FALSE(first.ReadLine().empty());
        Launch cron;
        cron.runtime_dir = "";
        Monitor second(exe, m_home, cron);
        EXPECT_EQ(second.Wait(5s), 3);
        first.Signal(SIGTERM);
        EXPECT_EQ(first.Wait(), 0);
    }
    if (made) {
        fs::remove(runtime + "/Logvane_for_Mutex.lock");
        ::rmdir(runtime.c_str());
    }
}

}  // namespace
