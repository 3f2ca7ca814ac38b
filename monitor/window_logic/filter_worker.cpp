/*
 * Runs a line test on a worker thread and hands the results back in queue order. Submit fills the
 * queue, Run takes its head through TestOne, and Collect empties the results; one mutex guards the
 * state they share, and it is released while a test runs. Restart must come before results can be
 * expected, as it sets the test and starts the thread.
 */
#include "monitor/window_logic/filter_worker.h"

#include <chrono>
#include <utility>

#include "utility/thread_start.h"

namespace monitor {

FilterWorker::~FilterWorker() {
    {
        std::lock_guard lock(m_lock);
        // Set under the lock, so the worker cannot miss it between checking its condition and
        // going to sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void FilterWorker::Restart(LineTest test) {
    std::unique_lock lock(m_lock);
    m_test = std::move(test);
    ++m_run;
    m_queue.clear();
    m_results.clear();
    // The thread is started once and kept for later runs; after a refusal no new attempt is made.
    if (!m_thread.joinable() && !m_no_thread) {
        m_no_thread = !UtilsLib::StartThread(m_thread, [this] { Run(); });
    }
}

void FilterWorker::Submit(std::vector<std::string> lines) {
    if (lines.empty()) return;
    {
        std::lock_guard lock(m_lock);
        for (std::string& line : lines) m_queue.push_back(std::move(line));
    }
    m_wake.notify_one();
}

void FilterWorker::TestOne(std::unique_lock<std::mutex>& lock) {
    // The test runs without the lock, on the head line, which stays queued meanwhile (so
    // Untested counts it); a Restart meanwhile makes its result void.
    const uint64_t run = m_run;
    // A copy, because Restart may replace m_test while the lock is released.
    const LineTest test = m_test;
    std::string line = std::move(m_queue.front());
    lock.unlock();
    const bool match = test && test(line);
    lock.lock();
    // After a Restart the head may be a line of the new run, which must not be popped for the old
    // result.
    if (run == m_run && !m_queue.empty()) {
        m_queue.pop_front();
        m_results.push_back(match);
    }
    m_progress.notify_all();
}

void FilterWorker::Run() {
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        if (m_queue.empty()) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            continue;
        }
        TestOne(lock);
    }
}

size_t FilterWorker::Collect(std::vector<bool>& matches, int wait_ms) {
    std::unique_lock lock(m_lock);
    if (m_no_thread) {
        while (!m_queue.empty()) TestOne(lock);
    } else if (wait_ms > 0) {
        m_progress.wait_for(lock, std::chrono::milliseconds(wait_ms),
                            [this] { return m_queue.empty(); });
    }
    matches.insert(matches.end(), m_results.begin(), m_results.end());
    m_results.clear();
    return m_queue.size();
}

size_t FilterWorker::Untested() const {
    std::lock_guard lock(m_lock);
    return m_queue.size() + m_results.size();
}

}  // namespace monitor
