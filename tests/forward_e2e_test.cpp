// End to end: logvane with --forward hands every line of its log files to a real collector
// (rsyslogd run privately by the test), and the files stay as they are without forwarding.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/monitor_process.h"
#include "tests/support/slow_collector.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_collector.h"
#include "tests/support/test_peer.h"
#include "utility/file_util.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Monitor;
using testsupport::TestCollector;

const std::regex kStamp(R"(\[\d\d:\d\d:\d\d\.\d\d\d\]:)");

class ForwardE2eTest : public ::testing::Test {
protected:
    // A copy of logvane in a folder of its own whose settings choose a free port, two channels
    // (prefixes MA and SE) and a log root in the temporary home. Returns the copy's path.
    std::string Install() {
        const std::string folder = m_home / "bin";
        fs::create_directories(folder);
        const std::string exe = folder + "/logvane";
        fs::copy_file(LOGVANE_PATH, exe, fs::copy_options::overwrite_existing);
        {
            testpeer::Peer free_port;
            m_port = free_port.Port();
        }
        m_home.Write("bin/logvane.ini", "[Setting]\r\nLogRoot__=" + m_home.Path() +
                                            "/Log\r\nLogMax___=2\r\n" +
                                            "UdpPort__=" + std::to_string(m_port) +
                                            "\r\nAutoZip__=0\r\n[LOG_02]\r\nCaption__=Second\r\n"
                                            "DirName__=SECOND\r\nPrefix___=SE\r\nKeepDays_=30\r\n");
        return exe;
    }

    // Runs the monitor with `args`, sends a fixed set of datagrams (a probe among them),
    // stops it and returns its exit status.
    int RunOnce(const std::vector<std::string>& args) {
        testsupport::Launch launch;
        launch.args = args;
        Monitor monitor(Install(), m_home, launch);
        if (!monitor.Started()) return -1;
        monitor.ReadLine();  // the banner: the start line is queued
        testpeer::Peer peer;
        peer.SendTo(m_port, "$$probe");
        if (peer.Receive(5000) != "$$probe") return -1;
        peer.SendTo(m_port, "MA,stamped\n\n");
        peer.SendTo(m_port, "SE,second channel");
        peer.SendTo(m_port, "inner\nline end\r\n");
        for (int i = 0; i < 500; ++i)
            peer.SendTo(m_port, (i % 2 ? "SE,n" : "MA,n") + std::to_string(i));
        peer.SendTo(m_port, "$$sync");
        if (peer.Receive(5000) != "$$sync") return -1;
        monitor.Signal(SIGTERM);
        const int status = monitor.Wait();
        while (true) {
            const std::string line = monitor.ReadLine(std::chrono::milliseconds(200));
            if (line.empty()) break;
            m_stderr.push_back(line);
        }
        return status;
    }

    // The lines of the one log file of channel folder `dir`, without their CR LF.
    std::string ReadLog(const std::string& dir) { return testsupport::ReadOnlyLog(m_home, dir); }
    static std::vector<std::string> Lines(const std::string& file) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < file.size();) {
            size_t end = file.find("\r\n", at);
            if (end == std::string::npos) end = file.size();
            lines.push_back(file.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    testsupport::TempDir m_home;
    int m_port = 0;
    std::vector<std::string> m_stderr;
};

TEST_F(ForwardE2eTest, EveryFileLineReachesTheCollectorInTheFilesOrder) {
    ASSERT_TRUE(TestCollector::Available()) << TestCollector::Root();
    for (const char* scheme : {"udp", "tcp", "relp"}) {
        SCOPED_TRACE(scheme);
        TestCollector collector(false);  // its in-memory queue keeps up with a UDP burst
        ASSERT_TRUE(collector.Start());
        const int port = std::string(scheme) == "udp"   ? collector.UdpPort()
                         : std::string(scheme) == "tcp" ? collector.TcpPort()
                                                        : collector.RelpPort();
        fs::remove_all(m_home / "Log");
        m_stderr.clear();
        ASSERT_EQ(RunOnce({"--no-window", "--forward",
                           std::string(scheme) + "://127.0.0.1:" + std::to_string(port)}),
                  0);

        std::map<std::string, std::vector<std::string>> files = {{"MA", Lines(ReadLog("MAIN_LOG"))},
                                                                 {"SE", Lines(ReadLog("SECOND"))}};
        size_t total = files["MA"].size() + files["SE"].size();
        const std::vector<testsupport::CollectedMessage> got = collector.WaitFor(total);
        ASSERT_EQ(got.size(), total);
        std::map<std::string, std::vector<std::string>> forwarded;
        for (const testsupport::CollectedMessage& m : got) {
            EXPECT_EQ(m.app_name, "logvane");
            EXPECT_EQ(m.pri, "14");
            // The message text is what follows "MSGID - " in the message as received.
            const std::string head = " logvane - " + m.msgid + " - ";
            const size_t at = m.raw.find(head);
            ASSERT_NE(at, std::string::npos) << m.raw;
            const std::string text = m.raw.substr(at + head.size());
            forwarded[m.msgid].push_back(text);
            // A stamped line's stamp shows the same moment as the message's time.
            std::smatch stamp;
            if (std::regex_search(text, stamp, kStamp, std::regex_constants::match_continuous)) {
                EXPECT_EQ(stamp.str().substr(1, 12), m.timestamp.substr(11, 12)) << text;
            }
        }
        EXPECT_EQ(forwarded["MA"], files["MA"]);
        EXPECT_EQ(forwarded["SE"], files["SE"]);
        ASSERT_FALSE(m_stderr.empty());
        EXPECT_NE(m_stderr.back().find(" 0 not sent, 0 dropped"), std::string::npos)
            << m_stderr.back();
    }
}

// The same datagrams without forwarding and with it (to a collector that is not there) give
// the same log files, byte for byte, once the stamps of the moment are masked.
TEST_F(ForwardE2eTest, LogFilesAreTheSameWithAndWithoutForwarding) {
    auto masked = [this](const std::string& dir) {
        return std::regex_replace(ReadLog(dir), kStamp, "[S]");
    };
    ASSERT_EQ(RunOnce({"--no-window"}), 0);
    const std::string main_plain = masked("MAIN_LOG");
    const std::string second_plain = masked("SECOND");
    fs::remove_all(m_home / "Log");
    ASSERT_EQ(RunOnce({"--no-window", "--forward",
                       "tcp://127.0.0.1:" + std::to_string(testsupport::FreePort(SOCK_STREAM))}),
              0);
    EXPECT_EQ(masked("MAIN_LOG"), main_plain);
    EXPECT_EQ(masked("SECOND"), second_plain);
    EXPECT_NE(main_plain.find("[S]stamped\r\n\r\n"), std::string::npos);
}

TEST_F(ForwardE2eTest, BadForwardValuesPrintTheUsageAndExitWithTwo) {
    static const std::vector<std::vector<std::string>> kBad = {
        {"--forward"},
        {"--forward", "ftp://host:21"},
        {"--forward=tcp://host"},
        {"--forward", "tcp://host:0"},
        {"--no-window", "--forward", "relp://[::1:514"},
        {"--forward-queue", "0", "--forward", "tcp://host:514"},
        {"--forward-queue=12x"},
        {"--forward-queue"},
        {"--forward", "tcp://a:514", "--no-window", "--forward", "tcp://b:514"},
        {"--forward-queue", "8", "--forward-queue", "8"},
    };
    const std::string exe = Install();
    for (const std::vector<std::string>& args : kBad) {
        testsupport::Launch launch;
        launch.args = args;
        Monitor monitor(exe, m_home, launch);
        ASSERT_TRUE(monitor.Started());
        const std::string why = monitor.ReadLine();
        const std::string usage = monitor.ReadLine();
        EXPECT_EQ(monitor.Wait(), 2) << args[0];
        EXPECT_NE(why.find("logvane: --forward"), std::string::npos) << why;
        EXPECT_NE(usage.find("usage: logvane"), std::string::npos) << usage;
    }
    // Nothing started: no log folder was made.
    EXPECT_FALSE(fs::exists(m_home / "Log"));
}

// A udp:// target that is the monitor's own endpoint (its port from the settings) would send
// every line round and round: refused at the start, saying why, before anything is written.
TEST_F(ForwardE2eTest, ForwardingToTheOwnEndpointIsRefused) {
    const std::string exe = Install();
    const std::string port = std::to_string(m_port);
    for (const std::string& url : {"udp://127.0.0.1:" + port, "udp://localhost:" + port}) {
        testsupport::Launch launch;
        launch.args = {"--no-window", "--forward", url};
        Monitor monitor(exe, m_home, launch);
        ASSERT_TRUE(monitor.Started());
        const std::string why = monitor.ReadLine();
        EXPECT_EQ(monitor.Wait(), 2) << url;
        EXPECT_NE(why.find("logvane: --forward " + url + " reaches the monitor's own endpoint"),
                  std::string::npos)
            << why;
        EXPECT_NE(why.find("127.0.0.1:" + port), std::string::npos) << why;
    }
    EXPECT_FALSE(fs::exists(m_home / "Log"));
}

// SIGTERM while the collector holds the relay up inside a send (it reads nothing, or 2 KiB
// every 100 ms, of 20 MB of lines: more than the sockets' buffers take): the monitor still ends
// with status 0 and the summary, and so gives up the single-instance lock for the next start.
TEST_F(ForwardE2eTest, SigtermEndsTheMonitorWhileTheCollectorIsBehind) {
    for (size_t chunk : {size_t{0}, size_t{2048}}) {
        SCOPED_TRACE(chunk == 0 ? "stalled" : "slow");
        testsupport::SlowCollector collector(chunk);
        ASSERT_NE(collector.Port(), 0);
        const std::string exe = Install();
        testsupport::Launch launch;
        launch.args = {"--no-window", "--forward",
                       "tcp://127.0.0.1:" + std::to_string(collector.Port())};
        Monitor monitor(exe, m_home, launch);
        ASSERT_TRUE(monitor.Started());
        monitor.ReadLine();  // the banner
        testpeer::Peer peer;
        const std::string line(1000, 'x');
        for (int i = 0; i < 20000; ++i) {
            peer.SendTo(m_port, line);
            if (i % 1000 == 999) {  // paced, so that the receive buffer takes every datagram
                peer.SendTo(m_port, "$$sync");
                ASSERT_EQ(peer.Receive(5000), "$$sync");
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        monitor.Signal(SIGTERM);
        // Far beyond the relay's 2 s; the stop used to wait for the collector for ever.
        EXPECT_EQ(monitor.Wait(std::chrono::seconds(10)), 0);
        std::string summary;
        for (std::string l = monitor.ReadLine(); !l.empty();
             l = monitor.ReadLine(std::chrono::milliseconds(200))) {
            if (l.find(" messages sent, ") != std::string::npos) summary = l;
        }
        EXPECT_NE(summary.find(" not sent, 0 dropped"), std::string::npos) << summary;

        Monitor next(exe, m_home);
        EXPECT_NE(next.ReadLine().find("logvane: logs go to"), std::string::npos);
        next.Signal(SIGTERM);
        EXPECT_EQ(next.Wait(), 0);
        fs::remove_all(m_home / "Log");
    }
}

}  // namespace
