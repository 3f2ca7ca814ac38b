#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "relay/forward_target.h"

class CSyslogSender;

// Hands lines on to a syslog collector without ever holding up the caller.
//
// Producers Submit() lines; they wait in a queue bounded in bytes and one thread of the relay
// formats them as RFC 5424 messages and sends them in order. While the collector cannot be
// reached the lines wait; the thread connects again after a pause that grows from 100 ms to
// 5 s. When the queue is full the oldest waiting lines are dropped (only from the relay) and
// counted; the count goes to the report callable at most once a minute.
//
// Stop gives the thread a grace period; when it is over and the thread still waits for the
// collector (connecting, inside a send, waiting for RELP acknowledgements), Stop interrupts
// the connection from its own thread, so that a stop never waits much longer than the grace.
class CRelay {
public:
    static constexpr size_t kDefaultQueueBytes = size_t{64} << 20;
    // What one waiting line costs beyond its text, for the queue's bound.
    static constexpr size_t kEntryOverhead = 64;

    struct Options {
        CForwardTarget target;
        size_t queue_bytes = kDefaultQueueBytes;
        // The MSGID of each channel's messages: its prefix ("-" when empty or not set).
        std::array<std::string, 20> msgids;
        // The HOSTNAME field; empty: this machine's host name.
        std::string hostname;
        // Receives one line of text for the user (no line end), on the relay's thread.
        std::function<void(const std::string&)> report;
        // Shortest time between two reports of dropped lines.
        std::chrono::milliseconds report_interval{60000};
    };

    struct Counts {
        uint64_t sent = 0;     // messages the transport took
        uint64_t waiting = 0;  // messages not sent (still queued)
        uint64_t dropped = 0;  // messages dropped because the queue was full
    };

    explicit CRelay(Options options);
    // Stops the thread without a grace period if it still runs.
    ~CRelay();
    CRelay(const CRelay&) = delete;
    CRelay& operator=(const CRelay&) = delete;

    // Starts the sending thread. False when it runs already or could not be made.
    bool Start();

    // Queues `lines` of `channel` (0 to 19), each received at the time at the same index of
    // `times_ms` (milliseconds since the epoch). Copies the texts, all of them into one block.
    // Any thread; never waits for the network, only for the queue's own short lock.
    void Submit(int channel, const std::vector<std::string_view>& lines,
                const std::vector<int64_t>& times_ms);

    // Lets the thread send what waits for at most `grace`, then ends it: a connection that
    // still holds it up is interrupted, so that Stop returns about 100 ms after `grace` at
    // the latest (a host name whose lookup hangs excepted). Returns the final counts. Safe to
    // call more than once.
    Counts Stop(std::chrono::milliseconds grace);

    // The counts so far. Any thread.
    Counts GetCounts() const;
    const CForwardTarget& GetTarget() const { return m_options.target; }

private:
    // The lines of one Submit: their texts back to back in one string, so that a waiting line
    // costs no allocation of its own. Lines before `next` were sent or dropped.
    struct Chunk {
        int channel = 0;
        std::string text;
        std::vector<size_t> ends;  // the end of each line's text in `text`
        std::vector<int64_t> times_ms;
        size_t next = 0;

        size_t Lines() const { return ends.size(); }
        std::string_view Line(size_t i) const {
            const size_t begin = i == 0 ? 0 : ends[i - 1];
            return std::string_view(text).substr(begin, ends[i] - begin);
        }
        // What line `i` counts against the queue's bound.
        size_t Cost(size_t i) const { return Line(i).size() + kEntryOverhead; }
    };
    using Clock = std::chrono::steady_clock;

    void Run();
    void DropBeyondBound();  // m_lock held
    // Puts the lines of `taken` from the `sent`-th on (counted across the chunks) back at the
    // head of the queue, in order. m_lock held.
    void PutBack(std::vector<Chunk>& taken, size_t sent);
    void ReportDrops(bool force);

    Options m_options;
    // Used by the relay's thread only, apart from Stop's Interrupt; made by Start.
    std::unique_ptr<CSyslogSender> m_sender;
    std::thread m_thread;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Chunk> m_queue;
    size_t m_queue_lines = 0;
    size_t m_queue_bytes = 0;
    bool m_idle = false;  // the thread waits for lines
    bool m_stopping = false;
    bool m_finished = false;  // Run has returned (its connection is closed)
    std::condition_variable m_finished_signal;
    Clock::time_point m_deadline;
    Counts m_counts;

    // Relay thread only.
    uint64_t m_reported_drops = 0;
    Clock::time_point m_last_report;
};
