#include "monitor/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

namespace {

volatile sig_atomic_t g_earlier_handler_calls = 0;
extern "C" void EarlierHandler(int) { g_earlier_handler_calls = g_earlier_handler_calls + 1; }

// Each stop signal makes the handle readable and Take() true once; the handlers that were
// there before come back when the object goes.
TEST(CStopSignalsTest, SignalsReachThePipeWhileItLivesThenTheEarlierHandlers) {
    struct sigaction earlier {};
    earlier.sa_handler = EarlierHandler;
    sigemptyset(&earlier.sa_mask);
    struct sigaction saved[3];
    const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(::sigaction(signals[i], &earlier, &saved[i]), 0);

    {
        CStopSignals stop;
        ASSERT_GE(stop.GetHandle(), 0);
        EXPECT_FALSE(stop.Take()) << "nothing came yet";
        for (int signal_number : signals) {
            ASSERT_EQ(::raise(signal_number), 0);
            pollfd entry{stop.GetHandle(), POLLIN, 0};
            EXPECT_EQ(::poll(&entry, 1, 1000), 1) << signal_number;
            EXPECT_TRUE(stop.Take()) << signal_number;
            EXPECT_FALSE(stop.Take()) << signal_number << ": the pipe was emptied";
        }
        EXPECT_EQ(g_earlier_handler_calls, 0);
    }
    for (int signal_number : signals) ASSERT_EQ(::raise(signal_number), 0);
    EXPECT_EQ(g_earlier_handler_calls, 3);

    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &saved[i], nullptr);
}

}  // namespace
