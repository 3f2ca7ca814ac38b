// End to end: logvane with --syslog receives the messages of real syslog senders (another
// logvane's --forward, a private rsyslogd forwarding in both its templates) into the channels
// their MSGID or application name picks.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/free_port.h"
#include "tests/support/monitor_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_collector.h"
#include "tests/support/test_peer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Monitor;
using testsupport::TempDir;
using testsupport::TestCollector;

std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < file.size();) {
        size_t end = file.find("\r\n", at);
        if (end == std::string::npos) end = file.size();
        lines.push_back(file.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// A copy of logvane in `home`/bin whose settings use `port`, three channels (MA "Main",
// SE "Second", WB "web") and a log root in `home`. Returns the copy's path.
std::string Install(const TempDir& home, int port) {
    const std::string folder = home / "bin";
    fs::create_directories(folder);
    const std::string exe = folder + "/logvane";
    fs::copy_file(LOGVANE_PATH, exe, fs::copy_options::overwrite_existing);
    home.Write("bin/logvane.ini",
               "[Setting]\r\nLogRoot__=" + home.Path() +
                   "/Log\r\nLogMax___=3\r\nUdpPort__=" + std::to_string(port) +
                   "\r\nAutoZip__=0\r\n[LOG_02]\r\nCaption__=Second\r\nDirName__=SECOND\r\n"
                   "Prefix___=SE\r\nKeepDays_=30\r\n[LOG_03]\r\nCaption__=web\r\n"
                   "DirName__=WEB\r\nPrefix___=WB\r\nKeepDays_=30\r\n");
    return exe;
}

class SyslogE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_udp = testsupport::FreePort(SOCK_DGRAM);
        m_tcp = testsupport::FreePort(SOCK_STREAM);
        testsupport::Launch launch;
        launch.args = {"--no-window", "--syslog", "udp://127.0.0.1:" + std::to_string(m_udp),
                       "--syslog=tcp://127.0.0.1:" + std::to_string(m_tcp)};
        m_monitor = std::make_unique<Monitor>(Install(m_home, testsupport::FreePort(SOCK_DGRAM)),
                                              m_home, launch);
        ASSERT_TRUE(m_monitor->Started());
        m_monitor->ReadLine();  // the banner: the syslog intake listens
    }

    // Waits until the log of channel folder `dir` holds `count` lines that end with `text` (at
    // most 10 s); its lines.
    std::vector<std::string> WaitForLine(const std::string& dir, const std::string& text,
                                         size_t count = 1) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::vector<std::string> lines = Lines(testsupport::ReadOnlyLog(m_home, dir));
            const auto found = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.size() >= text.size() &&
                       l.compare(l.size() - text.size(), text.size(), text) == 0;
            });
            if (static_cast<size_t>(found) >= count || std::chrono::steady_clock::now() > until) {
                return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    TempDir m_home;
    int m_udp = 0;
    int m_tcp = 0;
    std::unique_ptr<Monitor> m_monitor;
};

// Another monitor's lines come back with --forward over UDP and TCP: the receiving monitor's
// channel files hold the sending monitor's line texts, each in the channel of the same prefix.
TEST_F(SyslogE2eTest, AnotherMonitorsForwardedLinesLandInTheirChannels) {
    for (const std::string scheme : {"udp", "tcp"}) {
        SCOPED_TRACE(scheme);
        TempDir sender_home;
        const int sender_port = testsupport::FreePort(SOCK_DGRAM);
        testsupport::Launch launch;
        launch.args = {"--no-window", "--forward",
                       scheme + "://127.0.0.1:" + std::to_string(scheme == "udp" ? m_udp : m_tcp)};
        Monitor sender(Install(sender_home, sender_port), sender_home, launch);
        ASSERT_TRUE(sender.Started());
        sender.ReadLine();
        testpeer::Peer peer;
        for (const std::string& text :
             {"MA,stamped " + scheme + "\n", "SE,second " + scheme, "WB,ERROR in web " + scheme}) {
            peer.SendTo(sender_port, text);
        }
        peer.SendTo(sender_port, "$$sync");
        ASSERT_EQ(peer.Receive(5000), "$$sync");
        sender.Signal(SIGTERM);
        ASSERT_EQ(sender.Wait(), 0);

        for (const char* dir : {"MAIN_LOG", "SECOND", "WEB"}) {
            const std::vector<std::string> sent = Lines(testsupport::ReadOnlyLog(sender_home, dir));
            ASSERT_FALSE(sent.empty()) << dir;
            const std::vector<std::string> got = WaitForLine(dir, sent.back());
            for (const std::string& line : sent) {
                EXPECT_NE(std::find(got.begin(), got.end(), line), got.end())
                    << dir << ": " << line;
            }
        }
    }
}

// A private rsyslogd forwards what it receives to the monitor in its RFC 5424 template over
// UDP and its traditional (RFC 3164) template over TCP with octet counting.
TEST_F(SyslogE2eTest, RsyslogForwardsInBothTemplates) {
    ASSERT_TRUE(TestCollector::Available()) << TestCollector::Root();
    TestCollector collector;
    collector.AddConfig("action(type=\"omfwd\" target=\"127.0.0.1\" port=\"" +
                        std::to_string(m_udp) +
                        "\" protocol=\"udp\" template=\"RSYSLOG_SyslogProtocol23Format\")\n"
                        "action(type=\"omfwd\" target=\"127.0.0.1\" port=\"" +
                        std::to_string(m_tcp) +
                        "\" protocol=\"tcp\" tcp_framing=\"octet-counted\" "
                        "template=\"RSYSLOG_TraditionalForwardFormat\")\n");
    ASSERT_TRUE(collector.Start());
    testpeer::Peer peer;
    ASSERT_TRUE(peer.SendTo(collector.UdpPort(), "<11>Dec 14 09:05:07 desk web[77]: from rsyslog"));
    // Both copies, each marked as an error. (rsyslog's RFC 5424 template keeps the blank
    // that followed the old header's colon in MSG, and the line keeps it too.)
    const std::vector<std::string> lines = WaitForLine("WEB", "from rsyslog", 2);
    size_t copies = 0;
    for (const std::string& line : lines) {
        if (line.find("from rsyslog") == std::string::npos) continue;
        ++copies;
        EXPECT_NE(line.find("]:ERROR desk web[77]: "), std::string::npos) << line;
    }
    EXPECT_EQ(copies, 2u);
    collector.Stop();
}

TEST(SyslogOptionE2eTest, BadValuesPrintTheUsageAndExitWithTwo) {
    for (const std::string value : {"relp://127.0.0.1:514", "udp://127.0.0.1", "http://x:1"}) {
        TempDir home;
        testsupport::Launch launch;
        launch.args = {"--no-window", "--syslog", value};
        Monitor monitor(Install(home, testsupport::FreePort(SOCK_DGRAM)), home, launch);
        ASSERT_TRUE(monitor.Started());
        EXPECT_NE(monitor.ReadLine().find("--syslog '" + value + "'"), std::string::npos);
        EXPECT_NE(monitor.ReadLine().find("usage: logvane"), std::string::npos);
        EXPECT_EQ(monitor.Wait(), 2) << value;
    }
}

}  // namespace
