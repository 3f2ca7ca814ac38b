#include "utility/thread_start.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace UtilsLib {
namespace {

TEST(StartThreadTest, RunsTheBodyOnANewThread) {
    std::thread thread;
    std::atomic<bool> ran{false};
    std::thread::id ran_on;
    ASSERT_TRUE(StartThread(thread, [&] {
        ran_on = std::this_thread::get_id();
        ran = true;
    }));
    ASSERT_TRUE(thread.joinable());
    thread.join();
    EXPECT_TRUE(ran);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

// A process that may not have one more thread (a user's limit of processes, which threads
// count against, at zero): the start reports false instead of throwing, and the thread object
// stays empty. Run in a child process, so that the limit stays there; root, whom the limit
// does not bind, becomes an ordinary user there first.
TEST(StartThreadTest, ReportsAThreadThatCannotBeMade) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit none{0, 0};
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(3);
        std::thread thread;
        bool started = true;
        try {
            started = StartThread(thread, [] {});
        } catch (...) {
            ::_exit(2);  // it threw
        }
        if (started) {
            thread.join();
            ::_exit(4);  // the limit did not keep the thread from being made
        }
        ::_exit(thread.joinable() ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: threw, 3: no limit set, 4: started, 5: not empty";
}

}  // namespace
}  // namespace UtilsLib
