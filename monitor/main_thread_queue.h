#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "utility/unique_fd.h"

// Calls from worker threads into one controlling thread that has no event loop of its own
// (the monitor without a window). The controlling thread polls GetWakeHandle() (an eventfd,
// readable while calls wait) together with whatever else it watches, then RunPending().
// Workers use CallBlocking (a tick: waits until it ran) and Post (a "worker stopped").
class CMainThreadQueue {
public:
    CMainThreadQueue();
    ~CMainThreadQueue();
    CMainThreadQueue(const CMainThreadQueue&) = delete;
    CMainThreadQueue& operator=(const CMainThreadQueue&) = delete;

    // Queues `call` and waits until the controlling thread has run it, or until Close().
    void CallBlocking(std::function<void()> call);
    // Queues `call` and returns at once (dropped after Close()).
    void Post(std::function<void()> call);
    // Controlling thread: runs every queued call in order, without waiting. How many ran.
    int RunPending();
    // Readable while calls wait (-1 when no eventfd could be made: then poll with a timeout).
    int GetWakeHandle() const { return m_event_fd.Get(); }
    // Ends the queue: waiting and later CallBlocking calls return without running.
    void Close();

private:
    struct Entry {
        std::function<void()> call;
        bool blocking = false;
    };
    void Signal();

    UtilsLib::UniqueFd m_event_fd;
    std::mutex m_lock;
    std::condition_variable m_ran;
    std::deque<Entry> m_entries;
    uint64_t m_queued = 0;  // blocking calls queued so far
    uint64_t m_done = 0;    // blocking calls run (or dropped) so far, in queue order
    bool m_closed = false;
};
