// The relay against a real collector (rsyslogd) that each test runs privately.
#include "relay/relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "relay/syslog_message.h"
#include "tests/support/slow_collector.h"
#include "tests/support/test_collector.h"

namespace {

using namespace std::chrono_literals;
using testsupport::CollectedMessage;
using testsupport::TestCollector;
using Transport = CForwardTarget::Transport;

constexpr int64_t kBaseMs = 1709798707042;

CForwardTarget TargetOf(const TestCollector& collector, Transport transport) {
    CForwardTarget target;
    target.transport = transport;
    target.host = "127.0.0.1";
    target.port = transport == Transport::kUdp   ? collector.UdpPort()
                  : transport == Transport::kTcp ? collector.TcpPort()
                                                 : collector.RelpPort();
    return target;
}

CRelay::Options OptionsFor(CForwardTarget target) {
    CRelay::Options options;
    options.target = std::move(target);
    options.msgids[0] = "MA";
    options.msgids[1] = "CD";
    options.msgids[2] = "";
    options.hostname = "desk-7";
    return options;
}

// Lines "<tag>-<n>" for n in [first, first + count), all of one channel.
void SubmitNumbered(CRelay& relay, int channel, const std::string& tag, int first, int count) {
    std::vector<std::string> lines;
    std::vector<int64_t> times;
    for (int n = first; n < first + count; ++n) {
        lines.push_back(tag + "-" + std::to_string(n));
        times.push_back(kBaseMs + n);
    }
    relay.Submit(channel, std::vector<std::string_view>(lines.begin(), lines.end()), times);
}

// The numbers of the messages whose text is "<tag>-<n>", in arrival order.
std::vector<int> Numbers(const std::vector<CollectedMessage>& messages, const std::string& tag) {
    std::vector<int> numbers;
    const std::string head = "logvane - ";
    for (const CollectedMessage& m : messages) {
        const size_t at = m.raw.rfind(" - " + tag + "-");
        if (at == std::string::npos) continue;
        numbers.push_back(std::stoi(m.raw.substr(at + 4 + tag.size())));
    }
    return numbers;
}

// Numbers without immediate repeats of earlier ones: a message the collector took but had not
// acknowledged is sent again after a reconnect. Returns how many repeats were removed.
size_t RemoveRepeats(std::vector<int>& numbers) {
    std::vector<int> unique;
    size_t repeats = 0;
    for (int n : numbers) {
        if (!unique.empty() && n <= unique.back()) {
            ++repeats;
            continue;
        }
        unique.push_back(n);
    }
    numbers.swap(unique);
    return repeats;
}

std::vector<int> Range(int first, int count) {
    std::vector<int> numbers;
    for (int n = first; n < first + count; ++n) numbers.push_back(n);
    return numbers;
}

class RelayTransportTest : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestCollector::Available())
            << "the build could not unpack the test collector into " << TestCollector::Root();
    }
};

TEST_P(RelayTransportTest, LinesOfSeveralChannelsArriveWellFormedAndInOrder) {
    TestCollector collector;
    ASSERT_TRUE(collector.Start());
    CRelay relay(OptionsFor(TargetOf(collector, GetParam())));
    ASSERT_TRUE(relay.Start());

    const std::vector<std::string> first = {"[09:05:07.042]:Starting", "", "two\nlines\r",
                                            "caf\xC3\xA9 \xE2\x82\xAC"};
    relay.Submit(0, std::vector<std::string_view>(first.begin(), first.end()),
                 {kBaseMs, kBaseMs, kBaseMs + 1, kBaseMs + 999});
    relay.Submit(1, {"of channel one"}, {kBaseMs + 1000});
    relay.Submit(2, {"no prefix"}, {kBaseMs + 2000});

    const std::vector<CollectedMessage> got = collector.WaitFor(6);
    ASSERT_EQ(got.size(), 6u);
    struct Expected {
        const char* msgid;
        int64_t time_ms;
        std::string text;
    };
    const Expected expected[] = {{"MA", kBaseMs, first[0]},
                                 {"MA", kBaseMs, first[1]},
                                 {"MA", kBaseMs + 1, first[2]},
                                 {"MA", kBaseMs + 999, first[3]},
                                 {"CD", kBaseMs + 1000, "of channel one"},
                                 {"-", kBaseMs + 2000, "no prefix"}};
    for (size_t i = 0; i < got.size(); ++i) {
        const CollectedMessage& m = got[i];
        const std::string time = CSyslogFormatter::FormatTime(expected[i].time_ms);
        EXPECT_EQ(m.version, "1") << i;
        EXPECT_EQ(m.pri, "14") << i;
        EXPECT_EQ(m.msgid, expected[i].msgid) << i;
        EXPECT_EQ(m.timestamp, time) << i;
        EXPECT_EQ(m.hostname, "desk-7") << i;
        EXPECT_EQ(m.app_name, "logvane") << i;
        EXPECT_EQ(m.procid, "-") << i;
        EXPECT_EQ(m.sd, "-") << i;
        EXPECT_EQ(m.raw, "<14>1 " + time + " desk-7 logvane - " + expected[i].msgid + " - " +
                             expected[i].text)
            << i;
    }
    const CRelay::Counts counts = relay.Stop(2s);
    EXPECT_EQ(counts.sent, 6u);
    EXPECT_EQ(counts.waiting, 0u);
    EXPECT_EQ(counts.dropped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, RelayTransportTest,
                         ::testing::Values(Transport::kUdp, Transport::kTcp, Transport::kRelp),
                         [](const auto& param_info) {
                             return param_info.param == Transport::kUdp   ? std::string("Udp")
                                    : param_info.param == Transport::kTcp ? std::string("Tcp")
                                                                          : std::string("Relp");
                         });

class RelayStreamTest : public RelayTransportTest {};

TEST_P(RelayStreamTest, LinesWaitForACollectorThatRefusesThenAccepts) {
    TestCollector collector;  // not started yet: connections are refused
    std::mutex lock;
    std::vector<std::string> reports;
    CRelay::Options options = OptionsFor(TargetOf(collector, GetParam()));
    options.report = [&](const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        reports.push_back(text);
    };
    CRelay relay(std::move(options));
    ASSERT_TRUE(relay.Start());
    SubmitNumbered(relay, 0, "early", 0, 200);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(relay.GetCounts().waiting, 200u);

    ASSERT_TRUE(collector.Start());
    SubmitNumbered(relay, 0, "early", 200, 100);
    EXPECT_EQ(Numbers(collector.WaitFor(300), "early"), Range(0, 300));
    EXPECT_EQ(relay.Stop(2s).sent, 300u);
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_NE(reports.front().find("lines wait"), std::string::npos) << reports.front();
    EXPECT_NE(reports.back().find("connected again"), std::string::npos) << reports.back();
}

TEST_P(RelayStreamTest, WhatWaitedArrivesAfterTheCollectorWasKilledAndRestarted) {
    TestCollector collector;
    ASSERT_TRUE(collector.Start());
    CRelay relay(OptionsFor(TargetOf(collector, GetParam())));
    ASSERT_TRUE(relay.Start());

    // A steady stream while the collector is killed and started again.
    std::atomic<bool> done{false};
    std::atomic<int> submitted{0};
    std::thread producer([&] {
        while (!done.load()) {
            const int n = submitted.load();
            SubmitNumbered(relay, 0, "line", n, 50);
            submitted.store(n + 50);
            std::this_thread::sleep_for(2ms);
        }
    });
    std::this_thread::sleep_for(300ms);
    collector.Kill();
    std::this_thread::sleep_for(300ms);
    const int waiting_from = submitted.load() + 50;  // submitted while nobody listened
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(collector.Start());
    std::this_thread::sleep_for(300ms);
    done.store(true);
    producer.join();
    const int total = submitted.load();

    std::vector<int> numbers = Numbers(collector.WaitFor(static_cast<size_t>(total)), "line");
    const size_t repeats = RemoveRepeats(numbers);
    if (GetParam() == Transport::kRelp) {
        // Every message was acknowledged (and written) once: nothing lost, in order; a repeat
        // only for a message taken but not yet acknowledged when the collector died.
        EXPECT_EQ(numbers, Range(0, total)) << repeats << " repeats";
    } else {
        // Plain TCP loses what was in flight when the collector died, but everything that
        // waited in the relay's queue arrives, in order.
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(repeats, 0u);
        const auto from = std::find(numbers.begin(), numbers.end(), waiting_from);
        ASSERT_NE(from, numbers.end()) << "line-" << waiting_from << " is missing";
        EXPECT_EQ(std::vector<int>(from, numbers.end()), Range(waiting_from, total - waiting_from));
    }
    EXPECT_EQ(relay.Stop(2s).waiting, 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, RelayStreamTest,
                         ::testing::Values(Transport::kTcp, Transport::kRelp),
                         [](const auto& param_info) {
                             return param_info.param == Transport::kTcp ? std::string("Tcp")
                                                                        : std::string("Relp");
                         });

TEST(RelayTest, AFullQueueDropsTheOldestAndReportsTheCount) {
    ASSERT_TRUE(TestCollector::Available());
    TestCollector collector;  // started only after the queue overflowed
    std::mutex lock;
    std::vector<std::string> reports;
    CRelay::Options options = OptionsFor(TargetOf(collector, Transport::kTcp));
    // Room for 10 of the lines below ("drop-N" is 6 or 7 bytes).
    options.queue_bytes = 10 * (7 + CRelay::kEntryOverhead);
    options.report_interval = 0ms;
    options.report = [&](const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        reports.push_back(text);
    };
    CRelay relay(std::move(options));
    ASSERT_TRUE(relay.Start());
    for (int n = 0; n < 100; n += 10) SubmitNumbered(relay, 0, "drop", n, 10);
    const CRelay::Counts full = relay.GetCounts();
    EXPECT_EQ(full.waiting, 10u);
    EXPECT_EQ(full.dropped, 90u);

    ASSERT_TRUE(collector.Start());
    EXPECT_EQ(Numbers(collector.WaitFor(10), "drop"), Range(90, 10));
    EXPECT_EQ(relay.Stop(2s).dropped, 90u);
    std::lock_guard<std::mutex> hold(lock);
    bool counted = false;
    for (const std::string& r : reports) counted |= r.find("(90 in all)") != std::string::npos;
    EXPECT_TRUE(counted);
}

TEST(RelayTest, StopGivesUpAfterItsGraceAndCountsWhatWaits) {
    const int port = testsupport::FreePort(SOCK_STREAM);  // nobody listens
    CForwardTarget target;
    target.transport = Transport::kTcp;
    target.host = "127.0.0.1";
    target.port = port;
    CRelay relay(OptionsFor(target));
    ASSERT_TRUE(relay.Start());
    SubmitNumbered(relay, 0, "never", 0, 25);
    const auto t0 = std::chrono::steady_clock::now();
    const CRelay::Counts counts = relay.Stop(300ms);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(counts.sent, 0u);
    EXPECT_EQ(counts.waiting, 25u);
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
}

// A collector that holds the relay up (inside a send, or waiting for RELP acknowledgements)
// does not hold up the stop: the connection is interrupted when the grace is over, and what
// was not sent is counted as waiting. Without that, the stop waits for the collector: for
// ever with one that never reads, the session's timeout with a frozen RELP collector.
TEST(RelayTest, StopInterruptsAConnectionTheCollectorHoldsUp) {
    ASSERT_TRUE(TestCollector::Available());
    enum class Kind { kStalled, kSlow, kFrozen };
    struct Case {
        const char* name;
        Kind kind;
        Transport transport;
    };
    static const Case kCases[] = {
        {"tcp, never reads", Kind::kStalled, Transport::kTcp},
        {"tcp, reads 2 KiB every 100 ms", Kind::kSlow, Transport::kTcp},
        {"tcp, frozen rsyslogd", Kind::kFrozen, Transport::kTcp},
        {"relp, frozen rsyslogd", Kind::kFrozen, Transport::kRelp},
    };
    constexpr int kLines = 20000;  // 4 MB: more than a stalled reader's buffers hold
    const std::string padding(180, 'x');
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::optional<testsupport::SlowCollector> slow;
        slow.emplace(c.kind == Kind::kSlow ? 2048 : 0);
        TestCollector collector;
        CForwardTarget target;
        if (c.kind == Kind::kFrozen) {
            ASSERT_TRUE(collector.Start());
            target = TargetOf(collector, c.transport);
        } else {
            ASSERT_NE(slow->Port(), 0);
            target.transport = c.transport;
            target.host = "127.0.0.1";
            target.port = slow->Port();
        }
        CRelay relay(OptionsFor(target));
        ASSERT_TRUE(relay.Start());
        SubmitNumbered(relay, 0, "first", 0, 10);
        if (c.kind == Kind::kFrozen) {
            ASSERT_EQ(Numbers(collector.WaitFor(10), "first"), Range(0, 10));
            collector.Freeze();
        }
        std::vector<std::string> lines(kLines, padding);
        std::vector<int64_t> times(kLines, kBaseMs);
        relay.Submit(0, std::vector<std::string_view>(lines.begin(), lines.end()), times);
        std::this_thread::sleep_for(300ms);  // the relay is held up by now

        std::future<CRelay::Counts> stopped =
            std::async(std::launch::async, [&relay] { return relay.Stop(200ms); });
        // Far beyond the grace, far below the RELP session's 5 s timeout.
        const bool ended = stopped.wait_for(2500ms) == std::future_status::ready;
        // Both collectors go (the frozen one thawed): a stop still waiting for them ends now.
        collector.Stop();
        slow.reset();
        EXPECT_TRUE(ended);
        const CRelay::Counts counts = stopped.get();
        EXPECT_EQ(counts.sent + counts.waiting, kLines + 10u);
        // A frozen rsyslogd's socket may grow to hold all of it on loopback; a test collector
        // that reads nothing or little holds up the relay for sure.
        if (c.kind != Kind::kFrozen) {
            EXPECT_GT(counts.waiting, 0u);
        }
        EXPECT_EQ(counts.dropped, 0u);
    }
}

}  // namespace
