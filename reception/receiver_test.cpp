#include "reception/receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "reception/msg_manager.h"
#include "reception/ticker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_peer.h"

namespace {

using namespace std::chrono_literals;

// Counts "worker stopped" notifications and lets the test wait for them.
class Acks {
public:
    CWorkerControl::Notify Notifier(int worker) {
        return [this, worker] {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_count[worker];
            m_changed.notify_all();
        };
    }
    bool WaitTotal(int total, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, limit, [&] { return m_count[0] + m_count[1] >= total; });
    }
    int Count(int worker) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_count[worker];
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count[2] = {0, 0};
};

class ReceiverTest : public ::testing::Test {
protected:
    ReceiverTest() {
        SetDefaultSettings(m_settings);
        m_settings.LogRoot = m_dir.Path();
        m_settings.LogMax = 2;
        m_settings.Log[1].Prefix = "CD";
        m_settings.Log[1].DirName = "CD_LOG";
        m_manager = std::make_unique<CMsgManager>(m_settings);
    }

    // Starts the receive thread on 127.0.0.1 and `port`, and waits until it is open.
    bool StartReceiver(int port = 0) {
        if (!m_receiver.Start(*m_manager, "127.0.0.1", port, m_acks.Notifier(0))) return false;
        for (int i = 0; i < 2000 && !m_receiver.GetEndpoint().IsOpen(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return m_receiver.GetEndpoint().IsOpen();
    }
    int Port() const { return m_receiver.GetEndpoint().GetLocalPort(); }

    // Takes lines of `channel` until `count` arrived or 5 s passed.
    std::vector<std::string> TakeLines(int channel, size_t count) {
        std::vector<std::string> lines;
        for (int i = 0; i < 5000 && lines.size() < count; ++i) {
            m_manager->GetFileBuffer(channel).TakeUpTo(count - lines.size(), lines);
            if (lines.size() < count) std::this_thread::sleep_for(1ms);
        }
        return lines;
    }

    testsupport::TempDir m_dir;
    CSetting m_settings;
    std::unique_ptr<CMsgManager> m_manager;
    Acks m_acks;
    CReceiver m_receiver;  // declared last: its thread ends before the manager goes
};

TEST_F(ReceiverTest, RoutesDatagramsInOrderAndEchoesProbes) {
    UtilsLib::CSafetyStrBuffer page;
    m_manager->SetPageBuffer(0, &page);
    ASSERT_TRUE(StartReceiver());
    testpeer::Peer peer;
    const std::string datagrams[] = {
        "MA,one\n",
        "CD,two",
        std::string("$$ping\0junk", 11),  // a probe: echoed up to the NUL, shown nowhere
        "",                               // no line, not counted
        std::string("ab\xFF\0cut", 7),    // invalid byte replaced, text cut at the NUL
        std::string("\0rest", 5),         // an empty, unstamped line
        "three",
    };
    for (const std::string& d : datagrams) ASSERT_TRUE(peer.SendTo(Port(), d));

    EXPECT_EQ(peer.Receive(2000), "$$ping");
    const std::vector<std::string> channel0 = TakeLines(0, 4);
    ASSERT_EQ(channel0.size(), 4u);
    EXPECT_TRUE(std::regex_match(channel0[0], std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\]:one)")));
    EXPECT_EQ(channel0[1], "ab\xEF\xBF\xBD");
    EXPECT_EQ(channel0[2], "");
    EXPECT_EQ(channel0[3], "three");
    EXPECT_EQ(TakeLines(1, 1), std::vector<std::string>{"two"});
    EXPECT_EQ(page.GetCount(), 4u) << "the page gets the lines of its channel too";
    EXPECT_EQ(m_receiver.GetReceivedCount(), 6u) << "probes count, empty datagrams do not";

    m_receiver.Stop();
    EXPECT_FALSE(m_receiver.GetEndpoint().IsOpen()) << "the thread closes its endpoint";
    EXPECT_EQ(m_manager->GetFileBuffer(0).GetCount(), 0u) << "probe never routed";
}

TEST_F(ReceiverTest, StopHandshakeOfBothWorkers) {
    ASSERT_TRUE(StartReceiver());
    CTicker ticker;
    std::atomic<int> ticks{0};
    ASSERT_TRUE(ticker.Start([&ticks] { ++ticks; }, m_acks.Notifier(1)));
    EXPECT_FALSE(ticker.Start([] {}, nullptr)) << "a running worker is not started twice";
    for (int i = 0; i < 500 && ticks < 3; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_GE(ticks.load(), 3);
    EXPECT_EQ(m_receiver.GetCommand(), CWorkerControl::kWork);

    m_receiver.RequestStop();
    ticker.RequestStop();
    ASSERT_TRUE(m_acks.WaitTotal(2, 2s));
    EXPECT_EQ(m_acks.Count(0), 1);
    EXPECT_EQ(m_acks.Count(1), 1);
    // Each worker notifies first, then marks the stop as acknowledged.
    for (int i = 0; i < 1000 && (m_receiver.GetCommand() != CWorkerControl::kStopAcknowledged ||
                                 ticker.GetCommand() != CWorkerControl::kStopAcknowledged);
         ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(m_receiver.GetCommand(), CWorkerControl::kStopAcknowledged);
    EXPECT_EQ(ticker.GetCommand(), CWorkerControl::kStopAcknowledged);
    EXPECT_EQ(m_receiver.GetRun(), 1) << "acknowledged workers keep running until stopped";

    // Acknowledged: no more ticks, and asking again gives no second acknowledgement.
    const int ticks_at_ack = ticks;
    m_receiver.RequestStop();
    ticker.RequestStop();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(ticks.load(), ticks_at_ack);
    EXPECT_EQ(m_acks.Count(0) + m_acks.Count(1), 2);

    m_receiver.Stop();
    ticker.Stop();
    EXPECT_EQ(m_receiver.GetRun(), 0);
    EXPECT_EQ(ticker.GetRun(), 0);
    EXPECT_FALSE(m_receiver.HasThread());
    EXPECT_FALSE(ticker.HasThread());
}

TEST_F(ReceiverTest, StopDuringFloodKeepsEveryReceivedLine) {
    ASSERT_TRUE(StartReceiver());
    const int port = Port();
    std::atomic<bool> sending{true};
    std::thread flood([port, &sending] {
        testpeer::Peer peer;
        for (int i = 0; i < 30000 && sending; ++i) peer.SendTo(port, "MA," + std::to_string(i));
    });
    // Ask for the stop in the middle of the flood.
    for (int i = 0; i < 5000 && m_receiver.GetReceivedCount() < 1000; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    m_receiver.RequestStop();
    const bool acked = m_acks.WaitTotal(1, 10s);
    sending = false;
    flood.join();
    ASSERT_TRUE(acked);
    m_receiver.Stop();

    // Every datagram the thread took is a line, in the order sent (a few may be lost in the
    // socket when its buffer overflows, but none that was received).
    std::vector<std::string> taken;
    m_manager->GetFileBuffer(0).TakeUpTo(static_cast<size_t>(-1), taken);
    // The socket's overflow is told by drop marker lines of the monitor's own: not datagrams.
    std::vector<std::string> lines;
    for (std::string& line : taken) {
        if (line.find("datagrams dropped by the system") == std::string::npos) {
            lines.push_back(std::move(line));
        }
    }
    EXPECT_EQ(lines.size(), m_receiver.GetReceivedCount());
    EXPECT_GT(lines.size(), 0u);
    long last = -1;
    for (const std::string& line : lines) {
        const long n = std::stol(line);
        EXPECT_GT(n, last);
        last = n;
    }
}

TEST_F(ReceiverTest, PortInUseLeavesTheThreadRunningWithoutEndpoint) {
    testpeer::Peer holder;
    ASSERT_TRUE(m_receiver.Start(*m_manager, "127.0.0.1", holder.Port(), m_acks.Notifier(0)));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(m_receiver.GetEndpoint().IsOpen());
    EXPECT_GT(m_receiver.GetEndpoint().GetRecvBufAfter(), 0) << "shown in the start line";
    m_receiver.RequestStop();
    EXPECT_TRUE(m_acks.WaitTotal(1, 2s)) << "a stop is still acknowledged";
    m_receiver.Stop();
}

}  // namespace
