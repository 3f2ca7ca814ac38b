/*
 * Checks with real threads that a blocking call runs on the thread calling RunPending, and that
 * Close frees a waiting caller without running its call.
 */
#include "monitor/main_thread_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(CMainThreadQueueTest, BlockingCallsRunOnTheServingThreadAndCloseReleasesThem) {
    CMainThreadQueue queue;
    const std::thread::id serving = std::this_thread::get_id();
    std::thread::id ran_on;
    std::thread caller([&] { queue.CallBlocking([&] { ran_on = std::this_thread::get_id(); }); });
    // RunPending returns 0 until the caller has queued; the 100 ms limit keeps the loop going even
    // without an eventfd.
    while (queue.RunPending() == 0) {
        pollfd entry{queue.GetWakeHandle(), POLLIN, 0};
        ::poll(&entry, 1, 100);
    }
    caller.join();
    EXPECT_EQ(ran_on, serving);

    bool ran = false;
    std::thread waiting([&] { queue.CallBlocking([&] { ran = true; }); });
    // Time for the thread to start waiting; should it come after Close, the checks still hold.
    std::this_thread::sleep_for(20ms);
    queue.Close();
    waiting.join();
    EXPECT_FALSE(ran);
    queue.CallBlocking([&] { ran = true; });  // returns at once once closed
    EXPECT_FALSE(ran);
}

}  // namespace
