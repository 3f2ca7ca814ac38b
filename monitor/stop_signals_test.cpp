#include "monitor/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

namespace {

using Request = CStopSignals::Request;

volatile sig_atomic_t g_earlier_handler_calls = 0;
extern "C" void EarlierHandler(int) { g_earlier_handler_calls = g_earlier_handler_calls + 1; }

// Each stop signal and the restart signal make the handle readable and Take() say what came,
// once; the handlers that were there before come back when the object goes.
TEST(CStopSignalsTest, SignalsReachThePipeWhileItLivesThenTheEarlierHandlers) {
    struct sigaction earlier {};
    earlier.sa_handler = EarlierHandler;
    sigemptyset(&earlier.sa_mask);
    struct sigaction saved[4];
    const int signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(::sigaction(signals[i], &earlier, &saved[i]), 0);

    {
        CStopSignals stop;
        ASSERT_GE(stop.GetHandle(), 0);
        EXPECT_EQ(stop.Take(), Request::kNone) << "nothing came yet";
        for (int signal_number : signals) {
            ASSERT_EQ(::raise(signal_number), 0);
            pollfd entry{stop.GetHandle(), POLLIN, 0};
            EXPECT_EQ(::poll(&entry, 1, 1000), 1) << signal_number;
            EXPECT_EQ(stop.Take(), signal_number == SIGUSR1 ? Request::kRestart : Request::kStop)
                << signal_number;
            EXPECT_EQ(stop.Take(), Request::kNone) << signal_number << ": the pipe was emptied";
        }
        // Both before one look: the stop wins, whatever the order.
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGUSR1), 0);
        EXPECT_EQ(stop.Take(), Request::kStop);
        EXPECT_EQ(g_earlier_handler_calls, 0);
    }
    // Without the object the restart signal is held, not delivered.
    ASSERT_EQ(::raise(SIGUSR1), 0);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGUSR1), 1);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ASSERT_EQ(::raise(signal_number), 0);
    EXPECT_EQ(g_earlier_handler_calls, 3);
    {
        // The next object takes the held request.
        CStopSignals again;
        EXPECT_EQ(again.Take(), Request::kRestart);
    }

    for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &saved[i], nullptr);
}

}  // namespace
