#include "relay/relay.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <string_view>

#include "relay/syslog_message.h"
#include "relay/syslog_sender.h"

namespace {

constexpr auto kFirstPause = std::chrono::milliseconds(100);
constexpr auto kLongestPause = std::chrono::milliseconds(5000);
// How often an idle thread looks at its connection (a TCP collector that went away).
constexpr auto kIdleCheck = std::chrono::milliseconds(200);
// Lines taken from the queue per send.
constexpr size_t kBatch = 512;

}  // namespace

CRelay::CRelay(Options options) : m_options(std::move(options)) {
    for (std::string& msgid : m_options.msgids) msgid = CSyslogFormatter::HeaderField(msgid, 32);
    if (m_options.hostname.empty()) m_options.hostname = CSyslogFormatter::LocalHostName();
}

CRelay::~CRelay() { Stop(std::chrono::milliseconds(0)); }

bool CRelay::Start() {
    if (m_thread.joinable()) return false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CRelay::Submit(int channel, const std::vector<std::string>& lines,
                    const std::vector<int64_t>& times_ms) {
    if (channel < 0 || channel >= static_cast<int>(m_options.msgids.size())) return;
    std::deque<Entry> fresh;
    size_t bytes = 0;
    const size_t count = std::min(lines.size(), times_ms.size());
    for (size_t i = 0; i < count; ++i) {
        fresh.push_back(Entry{times_ms[i], channel, lines[i]});
        bytes += lines[i].size() + kEntryOverhead;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopping) {
        m_counts.dropped += count;
        return;
    }
    m_queue.insert(m_queue.end(), std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
    m_queue_bytes += bytes;
    DropBeyondBound();
    if (m_idle) m_wake.notify_one();
}

void CRelay::DropBeyondBound() {
    while (m_queue_bytes > m_options.queue_bytes && !m_queue.empty()) {
        m_queue_bytes -= m_queue.front().text.size() + kEntryOverhead;
        m_queue.pop_front();
        ++m_counts.dropped;
    }
}

CRelay::Counts CRelay::Stop(std::chrono::milliseconds grace) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_stopping) {
            m_stopping = true;
            m_deadline = Clock::now() + grace;
        }
        m_wake.notify_one();
    }
    if (m_thread.joinable()) m_thread.join();
    return GetCounts();
}

CRelay::Counts CRelay::GetCounts() const {
    std::lock_guard<std::mutex> hold(m_lock);
    Counts counts = m_counts;
    counts.waiting = m_queue.size();
    return counts;
}

void CRelay::ReportDrops(bool force) {
    if (!m_options.report) return;
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        dropped = m_counts.dropped;
    }
    if (dropped == m_reported_drops) return;
    const Clock::time_point now = Clock::now();
    if (!force && m_reported_drops != 0 && now - m_last_report < m_options.report_interval) return;
    m_options.report("logvane: forwarding to " + m_options.target.ToUrl() + ": " +
                     std::to_string(dropped - m_reported_drops) +
                     " messages dropped because the relay's queue was full (" +
                     std::to_string(dropped) + " in all)");
    m_reported_drops = dropped;
    m_last_report = now;
}

void CRelay::Run() {
    // librelp may write to a socket the collector has closed: the signal that would bring
    // stays blocked on this thread, so the write fails with EPIPE instead of ending the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    CSyslogSender sender(m_options.target);
    CSyslogFormatter formatter(m_options.hostname);
    auto pause = kFirstPause;
    Clock::time_point next_attempt = Clock::now();
    std::string last_error;
    std::vector<Entry> batch;
    std::vector<std::string> messages;
    std::vector<std::string_view> views;

    for (;;) {
        ReportDrops(false);
        Clock::time_point deadline = Clock::time_point::max();
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_stopping) {
                deadline = m_deadline;
                if (m_queue.empty() || Clock::now() >= deadline) break;
            }
            if (m_queue.empty()) {
                m_idle = true;
                m_wake.wait_for(hold, kIdleCheck);
                m_idle = false;
                hold.unlock();
                sender.CheckIdle();
                continue;
            }
            if (!sender.IsConnected() && Clock::now() < next_attempt) {
                // The collector is away: lines wait; a stop request ends the pause early.
                m_wake.wait_until(hold, std::min(next_attempt, deadline));
                continue;
            }
        }

        if (!sender.IsConnected()) {
            if (!sender.Connect()) {
                if (sender.LastError() != last_error && m_options.report) {
                    m_options.report("logvane: forwarding to " + m_options.target.ToUrl() + ": " +
                                     sender.LastError() + "; lines wait and are sent later");
                }
                last_error = sender.LastError();
                next_attempt = Clock::now() + pause;
                pause = std::min(pause * 2, kLongestPause);
                continue;
            }
            if (!last_error.empty() && m_options.report) {
                m_options.report("logvane: forwarding to " + m_options.target.ToUrl() +
                                 ": connected again");
            }
            last_error.clear();
            pause = kFirstPause;
        }

        batch.clear();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            const size_t take = std::min(kBatch, m_queue.size());
            for (size_t i = 0; i < take; ++i) {
                m_queue_bytes -= m_queue.front().text.size() + kEntryOverhead;
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
        }
        messages.resize(batch.size());
        views.clear();
        for (size_t i = 0; i < batch.size(); ++i) {
            messages[i].clear();
            formatter.Append(batch[i].time_ms, m_options.msgids[batch[i].channel], batch[i].text,
                             messages[i]);
            views.push_back(messages[i]);
        }
        const size_t sent = sender.Send(views, deadline);

        std::lock_guard<std::mutex> hold(m_lock);
        m_counts.sent += sent;
        if (sent < batch.size()) {
            // Back to the head of the queue in order; if that overflows the bound, the oldest
            // lines go, as for any full queue.
            for (size_t i = batch.size(); i-- > sent;) {
                m_queue_bytes += batch[i].text.size() + kEntryOverhead;
                m_queue.push_front(std::move(batch[i]));
            }
            DropBeyondBound();
            if (!sender.IsConnected()) {
                next_attempt = Clock::now() + pause;
                pause = std::min(pause * 2, kLongestPause);
            }
        }
    }
}
