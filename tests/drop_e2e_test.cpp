// End to end: a monitor that cannot keep up loses datagrams, and says exactly how many. The
// real logvane is stopped (SIGSTOP) while a blast fills its socket's receive buffer; the system
// drops the rest and counts them; after SIGCONT the log must carry marker lines whose counts
// add up to the system's own count in /proc/net/udp, and with the lines that arrived, to
// everything sent.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/monitor_process.h"
#include "tests/support/proc_net_udp.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_peer.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Floods the stopped monitor until the system dropped at least `at_least` datagrams in all,
// then lets it go on and waits until it took everything queued. Returns the datagrams sent.
int FloodWhileStopped(testsupport::Monitor& monitor, testpeer::Peer& peer, int port,
                      uint64_t at_least, int first) {
    // Stopped, the monitor takes nothing: the buffer fills and the system drops the rest.
    monitor.Signal(SIGSTOP);
    int sent = 0;
    while (testsupport::KernelUdpDrops(port).value_or(0) < at_least && sent < 2000000) {
        for (int i = 0; i < 10000; ++i, ++sent) {
            peer.SendTo(port, "line " + std::to_string(first + sent));
        }
    }
    monitor.Signal(SIGCONT);
    // Once the buffer has room again, a probe is answered after everything queued before it.
    for (int i = 0;
         i < 1000 &&
         testsupport::KernelUdpState(port).value_or(testsupport::UdpSocketState{}).rx_queue > 0;
         ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(peer.SendTo(port, "$$drained"));
    EXPECT_EQ(peer.Receive(10000), "$$drained");
    return sent;
}

// The marker lines' counts added up, and the number of "line " datagrams in `log`.
std::pair<uint64_t, size_t> CountMarkedAndLines(const std::string& log) {
    static const std::regex marker(
        R"(\[\d\d:\d\d:\d\d\.\d\d\d\]:\*\*\*\*\* (\d+) datagrams? dropped by the system \*\*\*\*\*\r\n)");
    uint64_t marked = 0;
    for (auto m = std::sregex_iterator(log.begin(), log.end(), marker); m != std::sregex_iterator();
         ++m) {
        marked += std::stoull((*m)[1].str());
    }
    size_t lines = 0;
    for (size_t at = log.find("line "); at != std::string::npos; at = log.find("line ", at + 1)) {
        ++lines;
    }
    return {marked, lines};
}

class DropE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home / "bin");
        exe = home / "bin/logvane";
        fs::copy_file(LOGVANE_PATH, exe);
        {
            testpeer::Peer free_port;
            port = free_port.Port();
        }
        home.Write("bin/logvane.ini",
                   "[Setting]\r\nLogRoot__=" + home.Path() +
                       "/Log\r\nLogMax___=1\r\nUdpPort__=" + std::to_string(port) + "\r\n");
    }

    // The monitor started, said its first line on stderr and answers a probe from `peer`.
    void ExpectUp(testsupport::Monitor& monitor, testpeer::Peer& peer) {
        ASSERT_TRUE(monitor.Started());
        ASSERT_FALSE(monitor.ReadLine().empty());
        ASSERT_TRUE(peer.SendTo(port, "$$up"));
        ASSERT_EQ(peer.Receive(5000), "$$up");
    }

    testsupport::TempDir home;
    std::string exe;
    int port = 0;
};

TEST_F(DropE2eTest, MarkerLinesCarryTheSystemsDropCount) {
    testsupport::Monitor monitor(exe, home);
    testpeer::Peer peer;
    ASSERT_NO_FATAL_FAILURE(ExpectUp(monitor, peer));
    ASSERT_EQ(testsupport::KernelUdpDrops(port), std::optional<uint64_t>(0));

    const int sent = FloodWhileStopped(monitor, peer, port, 1000, 0);
    const std::optional<uint64_t> kernel_drops = testsupport::KernelUdpDrops(port);
    ASSERT_TRUE(kernel_drops);
    ASSERT_GT(*kernel_drops, 0u);

    monitor.Signal(SIGTERM);
    const std::string said = monitor.ReadLine();
    ASSERT_EQ(monitor.Wait(), 0);
    EXPECT_NE(said.find(std::to_string(*kernel_drops) + " datagrams dropped by the system (" +
                        std::to_string(*kernel_drops) + " since start)"),
              std::string::npos)
        << said;

    const auto [marked, lines] = CountMarkedAndLines(testsupport::ReadOnlyLog(home, "MAIN_LOG"));
    EXPECT_EQ(marked, *kernel_drops);
    EXPECT_EQ(lines + marked, static_cast<size_t>(sent)) << "every datagram arrived or is counted";
}

// The socket outlives a restart, and so does the system's drop count for it: the fresh start
// reports only the drops that came after the ones its predecessor reported.
TEST_F(DropE2eTest, RestartReportsEachDropOnce) {
    testsupport::Monitor monitor(exe, home);
    testpeer::Peer peer;
    ASSERT_NO_FATAL_FAILURE(ExpectUp(monitor, peer));

    int sent = FloodWhileStopped(monitor, peer, port, 1000, 0);
    const uint64_t before = testsupport::KernelUdpDrops(port).value_or(0);
    ASSERT_GT(before, 0u);
    monitor.Signal(SIGUSR1);
    std::string said;
    for (int i = 0; i < 10 && said.find("logs go to") == std::string::npos; ++i) {
        said = monitor.ReadLine();
    }
    ASSERT_NE(said.find("logs go to"), std::string::npos) << said;
    sent += FloodWhileStopped(monitor, peer, port, before + 1000, sent);
    const std::optional<uint64_t> kernel_drops = testsupport::KernelUdpDrops(port);
    ASSERT_TRUE(kernel_drops);
    ASSERT_GT(*kernel_drops, before);

    monitor.Signal(SIGTERM);
    ASSERT_EQ(monitor.Wait(), 0);
    const auto [marked, lines] = CountMarkedAndLines(testsupport::ReadOnlyLog(home, "MAIN_LOG"));
    EXPECT_EQ(marked, *kernel_drops);
    EXPECT_EQ(lines + marked, static_cast<size_t>(sent)) << "every datagram arrived or is counted";
}

}  // namespace
