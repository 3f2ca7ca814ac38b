// The real logvane restarting itself in place (SIGUSR1, --no-window): a stream of numbered
// datagrams sent across the restart lands in the files once each, the endpoint kept across the
// exec; and what the start-up rewrite of the settings file changed is said on stderr at each
// start that changes something.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/monitor_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_peer.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::Monitor;

class MonitorRestartE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_home / "bin");
        fs::copy_file(LOGVANE_PATH, m_exe, fs::copy_options::overwrite_existing);
        m_port = FreePort();
    }
    static int FreePort() {
        testpeer::Peer free_port;
        return free_port.Port();
    }
    // The settings: the log root in the home, no archiving, `port` and `extra` lines.
    void WriteSettings(int port, const std::string& extra = "") {
        m_home.Write("bin/logvane.ini", "[Setting]\r\nLogRoot__=" + m_home.Path() +
                                            "/Log\r\nAutoZip__=0\r\nUdpPort__=" +
                                            std::to_string(port) + "\r\n" + extra);
    }
    // Reads stderr lines until the windowless banner; the lines before it.
    static std::vector<std::string> ReadUntilBanner(Monitor& monitor) {
        std::vector<std::string> lines;
        for (;;) {
            std::string line = monitor.ReadLine();
            if (line.empty() || line.find("press Ctrl-C to stop") != std::string::npos) break;
            lines.push_back(line);
        }
        return lines;
    }

    testsupport::TempDir m_home;
    std::string m_exe = m_home / "bin/logvane";
    int m_port = 0;
};

TEST_F(MonitorRestartE2eTest, StreamAcrossARestartLandsOnceEachWithTheSocketKept) {
    WriteSettings(m_port);
    Monitor monitor(m_exe, m_home);
    ASSERT_TRUE(monitor.Started());
    ASSERT_TRUE(ReadUntilBanner(monitor).empty());

    // About 5,000 datagrams a second for 1.6 s, well within what the socket buffer holds
    // during the restart; the restart is asked for once a quarter is sent.
    constexpr int kLines = 8000;
    std::atomic<int> sent{0};
    std::thread sender([&] {
        testpeer::Peer peer;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines; ++i) {
            std::this_thread::sleep_until(start + i * 200us);
            peer.SendTo(m_port, "n" + std::to_string(i));
            sent.store(i + 1);
        }
    });
    while (sent.load() < kLines / 4) std::this_thread::sleep_for(1ms);
    monitor.Signal(SIGUSR1);
    const std::vector<std::string> said = ReadUntilBanner(monitor);
    const int sent_at_new_start = sent.load();
    sender.join();
    ASSERT_EQ(said, std::vector<std::string>{"logvane: restarting"});
    EXPECT_LT(sent_at_new_start, kLines) << "the stream went on after the fresh start";

    testpeer::Peer probe;
    probe.SendTo(m_port, "$$sync");
    ASSERT_EQ(probe.Receive(5000), "$$sync") << "the restarted monitor answers on the port";
    monitor.Signal(SIGTERM);
    ASSERT_EQ(monitor.Wait(), 0) << "the same process ended in order";

    // Once each, in order; the first run's stop line followed by the fresh start line.
    const std::string log = testsupport::ReadOnlyLog(m_home, "MAIN_LOG");
    std::vector<int> seen(kLines, 0);
    std::vector<std::string> markers;
    int next = 0;
    bool in_order = true;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(at, end - at);
        at = end + 2;
        if (line.find("Logging Start") != std::string::npos) {
            markers.push_back("start");
        } else if (line.find("Logging Stop") != std::string::npos) {
            markers.push_back("stop");
        } else if (line.size() > 1 && line[0] == 'n') {
            const int n = std::stoi(line.substr(1));
            ASSERT_LT(n, kLines) << line;
            ++seen[static_cast<size_t>(n)];
            in_order = in_order && n == next;
            next = n + 1;
            if (markers.empty() || markers.back() != "lines") markers.push_back("lines");
        }
    }
    // No line between the first run's stop line and the fresh start line.
    EXPECT_EQ(markers,
              (std::vector<std::string>{"start", "lines", "stop", "start", "lines", "stop"}));
    int lost = 0, doubled = 0;
    for (int count : seen) {
        lost += count == 0 ? 1 : 0;
        doubled += count > 1 ? 1 : 0;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_TRUE(in_order);
}

TEST_F(MonitorRestartE2eTest, EachStartSaysWhatTheRewriteChangedAndANewPortIsBoundAnew) {
    WriteSettings(m_port, "; mine\r\nLogMax=7\r\n");
    Monitor monitor(m_exe, m_home);
    ASSERT_TRUE(monitor.Started());
    const std::string ini = m_home / "bin/logvane.ini";
    EXPECT_EQ(ReadUntilBanner(monitor),
              (std::vector<std::string>{
                  "logvane: settings file " + ini +
                      " rewritten, line 5: \"; mine\" dropped (the file keeps no comments)",
                  "logvane: settings file " + ini +
                      " rewritten, line 6: \"LogMax=7\" dropped (no key of [Setting]; the key is "
                      "LogMax___)"}));

    // The person edits the file and asks for a restart: a channel count out of range and
    // another port.
    const int new_port = FreePort();
    WriteSettings(new_port, "LogMax___=25\r\n");
    monitor.Signal(SIGUSR1);
    EXPECT_EQ(ReadUntilBanner(monitor),
              (std::vector<std::string>{
                  "logvane: restarting",
                  "logvane: settings file " + ini +
                      " rewritten, line 5: \"LogMax___=25\" became \"LogMax___=20\" (1 to 20 "
                      "channels)"}));
    testpeer::Peer peer;
    peer.SendTo(new_port, "$$new");
    EXPECT_EQ(peer.Receive(5000), "$$new");
    EXPECT_TRUE(peer.Rebind(m_port)) << "the socket of the old port was closed";

    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.Wait(), 0);
}

}  // namespace
