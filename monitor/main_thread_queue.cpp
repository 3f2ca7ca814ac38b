/*
 * Passes calls from worker threads to the thread that runs RunPending, through a deque under
 * m_lock and an eventfd that wakes it. A blocking caller sleeps on m_ran until m_done reaches its
 * ticket or Close ends the queue.
 */
#include "monitor/main_thread_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

CMainThreadQueue::CMainThreadQueue() : m_event_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Closed before the eventfd goes, so that no worker still waits in CallBlocking.
CMainThreadQueue::~CMainThreadQueue() { Close(); }

void CMainThreadQueue::Signal() {
    if (!m_event_fd.Valid()) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_event_fd.Get(), &one, sizeof(one));
}

void CMainThreadQueue::CallBlocking(std::function<void()> call) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_closed) return;
    const uint64_t ticket = ++m_queued;
    m_entries.push_back(Entry{std::move(call), true});
    Signal();
    // Tickets follow queue order: with calls 1 and 2 waiting, running the first sets m_done to 1,
    // which releases only its caller.
    m_ran.wait(hold, [&] { return m_done >= ticket || m_closed; });
}

void CMainThreadQueue::Post(std::function<void()> call) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed) return;
    m_entries.push_back(Entry{std::move(call), false});
    Signal();
}

int CMainThreadQueue::RunPending() {
    // Drained before the swap: a call queued in between makes the eventfd readable again, so a
    // wake may be spurious but is not lost.
    if (m_event_fd.Valid()) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(m_event_fd.Get(), &count, sizeof(count));
    }
    std::deque<Entry> entries;
    {
        // Held only for the swap, so a running call can itself Post without deadlock.
        std::lock_guard<std::mutex> hold(m_lock);
        entries.swap(m_entries);
    }
    int ran = 0;
    for (Entry& entry : entries) {
        if (entry.call) entry.call();
        ++ran;
        if (entry.blocking) {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_done;
            m_ran.notify_all();
        }
    }
    return ran;
}

void CMainThreadQueue::Close() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    m_entries.clear();
    m_done = m_queued;
    m_ran.notify_all();
}
