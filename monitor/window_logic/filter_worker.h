#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/window_logic/line_marker.h"

namespace monitor {

// Tests a page's lines against its filter on a thread of its own, so that a filter that is
// slow on some lines (a backtracking regular expression) never holds up the window thread,
// which also writes the log files. The window thread hands in lines in order and collects the
// results in the same order, waiting for them only as long as it can afford. Without a thread
// (the system refused one) the lines are tested in Collect instead.
class FilterWorker {
public:
    FilterWorker() = default;
    // Stops the thread after the line it is testing and joins it.
    ~FilterWorker();
    FilterWorker(const FilterWorker&) = delete;
    FilterWorker& operator=(const FilterWorker&) = delete;

    // Starts testing with `test` (called on the worker's thread only from now on). Lines
    // handed in before and their results are given up.
    void Restart(LineTest test);
    // Queues `lines` for testing, after every line queued before.
    void Submit(std::vector<std::string> lines);
    // Appends the results ready (true: the line matches), in the order the lines were queued,
    // to `matches`, after waiting up to `wait_ms` milliseconds for the lines still queued.
    // Returns the number of lines whose result is still to come.
    size_t Collect(std::vector<bool>& matches, int wait_ms);
    // Lines queued whose result has not been collected yet.
    size_t Untested() const;

private:
    void Run();
    void TestOne(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_lock;
    std::condition_variable m_wake;      // the worker: lines queued, or stop
    std::condition_variable m_progress;  // the collector: a result came
    LineTest m_test;
    uint64_t m_run = 0;               // counts Restart calls
    std::deque<std::string> m_queue;  // lines to test, oldest first
    std::vector<bool> m_results;      // results not collected yet, in order
    bool m_stop = false;
    bool m_no_thread = false;
    std::thread m_thread;
};

}  // namespace monitor
