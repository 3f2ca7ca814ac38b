#include "monitor/monitor_core.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "monitor/main_thread_queue.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_peer.h"
#include "utility/file_util.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kStartRe =
    R"(\[\d\d:\d\d:\d\d\.\d\d\d\]:\*\*\*\*\* Logging Start on Logvane \*\*\*\*\* )"
    R"(Buff Size:\[(\d+)\] -> \[(\d+)\]\r\n)";
const char* const kStopLine = "]:_____ Logging Stop on Logvane  _____\r\n";

// The content of the one log file of a channel folder ("" when there is none or several).
std::string ReadChannelLog(const std::string& folder) {
    std::vector<std::string> names;
    UtilsLib::ListFilesIn(folder, "*.log", names);
    return names.size() == 1 ? testsupport::TempDir::Read(folder + "/" + names[0]) : "";
}

// A monitor core driven from the test's thread, as the monitor without a window does.
class CoreRun {
public:
    explicit CoreRun(const CSetting& settings) : m_core(std::make_unique<CMonitorCore>(settings)) {}

    void Start() {
        m_core->Start([this] { m_queue.CallBlocking([this] { m_core->OnTick(); }); },
                      [this] {
                          m_queue.Post([this] {
                              if (m_core->OnWorkerStopped()) m_stopped = true;
                          });
                      });
    }
    // Serves ticks and acknowledgements until `done` or `limit` passed. True when done.
    template <typename Done>
    bool ServeUntil(Done done, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!done() && Clock::now() < end) {
            pollfd entry{m_queue.GetWakeHandle(), POLLIN, 0};
            ::poll(&entry, 1, 10);
            m_queue.RunPending();
        }
        return done();
    }
    // Exit: request, serve until both workers acknowledged, then destroy the core.
    bool Stop() {
        m_core->RequestStop();
        const bool stopped = ServeUntil([this] { return m_stopped; }, 5s);
        m_queue.Close();
        m_core.reset();
        return stopped;
    }
    CMonitorCore& Core() { return *m_core; }

private:
    CMainThreadQueue m_queue;
    std::unique_ptr<CMonitorCore> m_core;
    bool m_stopped = false;
};

class MonitorCoreTest : public ::testing::Test {
protected:
    MonitorCoreTest() {
        SetDefaultSettings(m_settings);
        m_settings.LogRoot = m_dir / "Log";
        m_settings.UdpPort = 0;
        m_settings.LogMax = 2;
        m_settings.Log[1].DirName = "SECOND";
        m_settings.Log[1].Prefix = "SE";
    }
    testsupport::TempDir m_dir;
    CSetting m_settings;
};

TEST_F(MonitorCoreTest, StartLineDatagramsAndStopLineInOrder) {
    CoreRun run(m_settings);
    run.Start();
    ASSERT_TRUE(run.Core().GetEndpoint().IsOpen());
    testpeer::Peer peer;
    const int port = run.Core().GetEndpoint().GetLocalPort();
    peer.SendTo(port, "MA,first");
    peer.SendTo(port, "SE,second\n");
    peer.SendTo(port, "third\r\n");
    // The first flush pass comes 250 ms after start: the lines reach the file while running.
    const std::string main_folder = m_dir / "Log/MAIN_LOG";
    EXPECT_TRUE(run.ServeUntil(
        [&] { return ReadChannelLog(main_folder).find("third") != std::string::npos; }, 3s));
    ASSERT_TRUE(run.Stop());

    const std::string main_log = ReadChannelLog(main_folder);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(main_log, m, std::regex(kStartRe),
                                  std::regex_constants::match_continuous))
        << main_log;
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_GE(std::stoi(m[2]), std::stoi(m[1]));
    std::string rest = m.suffix();
    EXPECT_TRUE(std::regex_match(
        rest, std::regex(R"(first\r\n\[[\d:.]{12}\]:third\r\r\n\[[\d:.]{12})" +
                         std::string(R"(\]:_____ Logging Stop on Logvane  _____\r\n)"))))
        << rest;

    const std::string second_log = ReadChannelLog(m_dir / "Log/SECOND");
    EXPECT_TRUE(std::regex_search(second_log, std::regex(kStartRe)));
    EXPECT_NE(second_log.find("]:second\r\n"), std::string::npos);
    EXPECT_EQ(second_log.size() - second_log.rfind(kStopLine), std::string(kStopLine).size());
}

// An idle monitor's ticker does not wake the main thread: a tick is delivered only while
// lines wait or a pass runs, and the first datagram after a quiet spell brings them back.
TEST_F(MonitorCoreTest, TicksAreDeliveredOnlyWhileThereIsWork) {
    CMainThreadQueue queue;
    auto core = std::make_unique<CMonitorCore>(m_settings);
    std::atomic<int> delivered{0};
    int acknowledgements = 0;
    core->Start(
        [&] {
            ++delivered;
            queue.CallBlocking([&] { core->OnTick(); });
        },
        [&] { queue.Post([&] { acknowledgements += core->OnWorkerStopped() ? 1 : 0; }); });
    auto serve_for = [&](std::chrono::milliseconds span, auto done) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end && !done()) {
            pollfd entry{queue.GetWakeHandle(), POLLIN, 0};
            ::poll(&entry, 1, 10);
            queue.RunPending();
        }
    };
    const std::string main_folder = m_dir / "Log/MAIN_LOG";
    // The start line and the retention pass of the start are written, then all is quiet.
    serve_for(3s, [&] { return !core->GetManager().NeedsTick(); });
    ASSERT_FALSE(core->GetManager().NeedsTick());
    const int before = delivered.load();
    serve_for(300ms, [] { return false; });
    EXPECT_LE(delivered.load() - before, 1) << "at most a tick already on its way";

    testpeer::Peer peer;
    peer.SendTo(core->GetEndpoint().GetLocalPort(), "after the quiet spell");
    serve_for(3s, [&] {
        return ReadChannelLog(main_folder).find("after the quiet spell") != std::string::npos;
    });
    EXPECT_NE(ReadChannelLog(main_folder).find("after the quiet spell\r\n"), std::string::npos);
    EXPECT_GT(delivered.load(), before);

    core->RequestStop();
    serve_for(5s, [&] { return acknowledgements > 0; });
    EXPECT_EQ(acknowledgements, 1);
    queue.Close();
    core.reset();
    EXPECT_NE(ReadChannelLog(main_folder).find(kStopLine), std::string::npos);
}

TEST_F(MonitorCoreTest, PortInUseStillWritesTheStartLineAfterTheWait) {
    testpeer::Peer holder;
    m_settings.UdpPort = holder.Port();
    CoreRun run(m_settings);
    const auto t0 = Clock::now();
    run.Start();
    const auto waited = Clock::now() - t0;
    EXPECT_FALSE(run.Core().GetEndpoint().IsOpen());
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 5000ms) << "the wait is bounded";
    ASSERT_TRUE(run.Stop());
    const std::string log = ReadChannelLog(m_dir / "Log/MAIN_LOG");
    EXPECT_TRUE(std::regex_search(log, std::regex(kStartRe))) << log;
    EXPECT_NE(log.find(kStopLine), std::string::npos);
}

TEST_F(MonitorCoreTest, StopRequestedTwiceStillEndsOnce) {
    CoreRun run(m_settings);
    run.Start();
    run.Core().RequestStop();
    run.Core().RequestStop();
    ASSERT_TRUE(run.Stop());
    const std::string log = ReadChannelLog(m_dir / "Log/MAIN_LOG");
    EXPECT_EQ(log.find(kStopLine), log.rfind(kStopLine)) << "one stop line";
}

TEST_F(MonitorCoreTest, FlushEverythingReportsLinesThatCannotBeWritten) {
    // A plain file where the channel folder should be makes every write fail.
    m_dir.Write("Log/MAIN_LOG", "blocker");
    auto core = std::make_unique<CMonitorCore>(m_settings);
    core->GetManager().RouteMessage("one", 1);
    core->GetManager().RouteMessage("two", 2);
    EXPECT_FALSE(core->FlushEverything(1));
    std::filesystem::remove(m_dir / "Log/MAIN_LOG");
    core->GetManager().RouteMessage("three", 3);
    EXPECT_TRUE(core->FlushEverything(1));
    EXPECT_EQ(ReadChannelLog(m_dir / "Log/MAIN_LOG"), "one\r\ntwo\r\nthree\r\n");
}

// Datagrams of line feeds alone (65,500 lines each) while no line can be written: the lines
// waiting for the files stop at their limit, because the receive thread then takes nothing
// (a probe goes unanswered, the kernel keeps the datagrams); once the files catch up it goes
// on, and every line arrives.
TEST_F(MonitorCoreTest, WaitingLinesStopAtTheirLimitUntilTheFilesCatchUp) {
    m_dir.Write("Log/MAIN_LOG", "blocker");
    CoreRun run(m_settings);
    constexpr size_t kLimit = size_t{1} << 20;
    run.Core().GetManager().SetWaitingFileLimit(kLimit);
    run.Start();
    testpeer::Peer peer;
    const int port = run.Core().GetEndpoint().GetLocalPort();
    const std::string line_feeds = "MA," + std::string(65500, '\n');
    constexpr int kDatagrams = 30;  // 30 x 131,000 bytes of text: about 4 times the limit
    for (int i = 0; i < kDatagrams; ++i) {
        ASSERT_TRUE(peer.SendTo(port, line_feeds));
        run.ServeUntil([] { return false; }, 5ms);
    }
    ASSERT_TRUE(peer.SendTo(port, "$$probe"));
    EXPECT_EQ(peer.Receive(300), "") << "no datagram is taken while the files are behind";
    const uint32_t taken = run.Core().GetReceiver().GetReceivedCount();
    EXPECT_GE(taken, 8u);
    EXPECT_LT(taken, 20u);
    EXPECT_GE(run.Core().GetManager().GetWaitingFileBytes(), kLimit);
    EXPECT_LT(run.Core().GetManager().GetWaitingFileBytes(), kLimit + 4 * 131100);

    std::filesystem::remove(m_dir / "Log/MAIN_LOG");
    std::string echo;
    EXPECT_TRUE(run.ServeUntil(
        [&] {
            if (echo.empty()) echo = peer.Receive(0);
            return !echo.empty() && run.Core().GetManager().GetWaitingFileBytes() == 0;
        },
        60s));
    EXPECT_EQ(echo, "$$probe");
    ASSERT_TRUE(run.Stop());
    const std::string log = ReadChannelLog(m_dir / "Log/MAIN_LOG");
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 2 + size_t{kDatagrams} * 65500) << "start line, every line, stop line";
}

}  // namespace
