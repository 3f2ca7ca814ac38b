/*
 * Moves lines from producers to a syslog collector through a queue guarded by m_lock, with one
 * thread doing the slow work. Submit packs a call's lines into a chunk and appends it; Run takes
 * chunks off the head, formats and sends them with the lock released, and puts back what was not
 * sent. The line and byte totals must change together with the chunks, since the bound, the idle
 * wait and the counts rest on them. Stop sets a deadline, wakes the thread and joins it.
 */
#include "relay/relay.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <string_view>

#include "relay/syslog_message.h"
#include "relay/syslog_sender.h"
#include "utility/thread_start.h"

namespace {

constexpr auto kFirstPause = std::chrono::milliseconds(100);
constexpr auto kLongestPause = std::chrono::milliseconds(5000);
// How often an idle thread looks at its connection (a TCP collector that went away).
constexpr auto kIdleCheck = std::chrono::milliseconds(200);
// Lines taken from the queue per send.
constexpr size_t kBatch = 512;

}  // namespace

CRelay::CRelay(Options options) : m_options(std::move(options)) {
    // Done once here, so that Run can use the fields as they are for each message. 32 is the
    // longest MSGID that RFC 5424 allows.
    for (std::string& msgid : m_options.msgids) msgid = CSyslogFormatter::HeaderField(msgid, 32);
    if (m_options.hostname.empty()) m_options.hostname = CSyslogFormatter::LocalHostName();
}

CRelay::~CRelay() { Stop(std::chrono::milliseconds(0)); }

bool CRelay::Start() {
    // m_sender outlives the thread, so a relay that was stopped cannot be started again; after a
    // failed start it is reset and a new try is possible.
    if (m_thread.joinable() || m_sender) return false;
    m_sender = std::make_unique<CSyslogSender>(m_options.target);
    if (UtilsLib::StartThread(m_thread, [this] { Run(); })) return true;
    m_sender.reset();
    return false;
}

void CRelay::Submit(int channel, const std::vector<std::string_view>& lines,
                    const std::vector<int64_t>& times_ms) {
    // Run indexes msgids with the channel unchecked, so a bad one must end here. Its lines are not
    // counted as dropped.
    if (channel < 0 || channel >= static_cast<int>(m_options.msgids.size())) return;
    const size_t count = std::min(lines.size(), times_ms.size());
    if (count == 0) return;
    // Made before the lock is taken, so that the lock is held for a few pointer moves only.
    Chunk chunk;
    chunk.channel = channel;
    size_t text_bytes = 0;
    for (size_t i = 0; i < count; ++i) text_bytes += lines[i].size();
    chunk.text.reserve(text_bytes);
    chunk.ends.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        chunk.text += lines[i];
        // The texts "ab", "" and "cde" give the ends 2, 2 and 5; equal neighbours mark an empty
        // line.
        chunk.ends.push_back(chunk.text.size());
    }
    chunk.times_ms.assign(times_ms.begin(), times_ms.begin() + static_cast<std::ptrdiff_t>(count));
    // Must equal the sum of Chunk::Cost over these lines, because they are subtracted one by one
    // with Cost later.
    const size_t bytes = text_bytes + count * kEntryOverhead;

    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopping) {
        m_counts.dropped += count;
        return;
    }
    m_queue.push_back(std::move(chunk));
    m_queue_lines += count;
    m_queue_bytes += bytes;
    DropBeyondBound();
    // During a reconnect pause m_idle is false, so new lines do not cut the pause short.
    if (m_idle) m_wake.notify_one();
}

void CRelay::DropBeyondBound() {
    // Works line by line, so a chunk can lose just its head. With a bound of 710 and lines costing
    // 71 each, ten stay and an eleventh pushes out one.
    while (m_queue_bytes > m_options.queue_bytes && m_queue_lines > 0) {
        Chunk& front = m_queue.front();
        m_queue_bytes -= front.Cost(front.next);
        ++front.next;
        --m_queue_lines;
        ++m_counts.dropped;
        if (front.next == front.Lines()) m_queue.pop_front();
    }
}

void CRelay::PutBack(std::vector<Chunk>& taken, size_t sent) {
    // Skip what was sent: whole chunks, then the sent head of the chunk it stopped in.
    size_t first = 0;
    // With chunks of 3 and 4 unsent lines and sent 5, the first chunk is skipped and the second
    // moves on by 2.
    while (first < taken.size() && sent >= taken[first].Lines() - taken[first].next) {
        sent -= taken[first].Lines() - taken[first].next;
        ++first;
    }
    if (first < taken.size()) taken[first].next += sent;
    // Runs backwards because each push_front lands before the last one; the oldest chunk ends up
    // at the head.
    for (size_t i = taken.size(); i-- > first;) {
        Chunk& chunk = taken[i];
        for (size_t line = chunk.next; line < chunk.Lines(); ++line)
            m_queue_bytes += chunk.Cost(line);
        m_queue_lines += chunk.Lines() - chunk.next;
        m_queue.push_front(std::move(chunk));
    }
}

CRelay::Counts CRelay::Stop(std::chrono::milliseconds grace) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The first call fixes the deadline; a later one, such as the destructor's with no grace,
        // leaves it alone.
        if (!m_stopping) {
            m_stopping = true;
            m_deadline = Clock::now() + grace;
        }
        m_wake.notify_one();
    }
    if (m_thread.joinable()) {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_finished_signal.wait_until(hold, m_deadline, [this] { return m_finished; })) {
            // The grace is over and the thread is held up by the collector.
            m_sender->Interrupt();
        }
        // Run takes m_lock on its way out, so joining with the lock held would deadlock.
        hold.unlock();
        m_thread.join();
    }
    return GetCounts();
}

CRelay::Counts CRelay::GetCounts() const {
    std::lock_guard<std::mutex> hold(m_lock);
    Counts counts = m_counts;
    counts.waiting = m_queue_lines;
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
    // The first report goes out at once; later ones wait for the interval and cover what gathered
    // meanwhile. With 40 reported and 90 dropped, the text says 50, and 90 in all.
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

    CSyslogSender& sender = *m_sender;
    CSyslogFormatter formatter(m_options.hostname);
    auto pause = kFirstPause;
    Clock::time_point next_attempt = Clock::now();
    std::string last_error;
    std::vector<Chunk> batch;
    std::vector<std::string> messages;
    std::vector<std::string_view> views;

    for (;;) {
        ReportDrops(false);
        // Stands for no limit. A Send begun with it does not learn of a later stop's deadline,
        // which is why Stop may have to interrupt.
        Clock::time_point deadline = Clock::time_point::max();
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_stopping) {
                deadline = m_deadline;
                // Lines left at the deadline stay in the queue, so GetCounts reports them as
                // waiting.
                if (m_queue_lines == 0 || Clock::now() >= deadline) break;
            }
            if (m_queue_lines == 0) {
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
                if (sender.Interrupted()) break;
                // An outage that keeps giving the same error is reported once. A successful
                // connect clears last_error, so the next outage is reported again.
                if (sender.LastError() != last_error && m_options.report) {
                    m_options.report("logvane: forwarding to " + m_options.target.ToUrl() + ": " +
                                     sender.LastError() + "; lines wait and are sent later");
                }
                last_error = sender.LastError();
                next_attempt = Clock::now() + pause;
                // Failed attempts are followed by pauses of 100, 200, 400, 800, 1600, 3200 and
                // then 5000 ms.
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

        // Whole chunks, until at least kBatch lines are taken (they are sent in one go).
        batch.clear();
        size_t taken = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // The size is checked before each chunk, so a batch can exceed kBatch: chunks of 500
            // and 300 lines give 800.
            while (taken < kBatch && !m_queue.empty()) {
                Chunk& front = m_queue.front();
                const size_t lines = front.Lines() - front.next;
                for (size_t line = front.next; line < front.Lines(); ++line) {
                    m_queue_bytes -= front.Cost(line);
                }
                m_queue_lines -= lines;
                taken += lines;
                batch.push_back(std::move(front));
                m_queue.pop_front();
            }
        }
        // Grows before any view is made, since a resize could move the strings the views point to.
        // It does not shrink, so the strings' buffers are reused.
        if (messages.size() < taken) messages.resize(taken);
        views.clear();
        for (const Chunk& chunk : batch) {
            const std::string& msgid = m_options.msgids[chunk.channel];
            for (size_t line = chunk.next; line < chunk.Lines(); ++line) {
                std::string& message = messages[views.size()];
                message.clear();
                formatter.Append(chunk.times_ms[line], msgid, chunk.Line(line), message);
                views.push_back(message);
            }
        }
        // Runs without m_lock, so producers can append meanwhile. Those lines are newer, which is
        // why unsent ones return to the head.
        const size_t sent = sender.Send(views, deadline);

        std::lock_guard<std::mutex> hold(m_lock);
        m_counts.sent += sent;
        if (sent < taken) {
            // Back to the head of the queue in order; if that overflows the bound, the oldest
            // lines go, as for any full queue.
            PutBack(batch, sent);
            DropBeyondBound();
            if (!sender.IsConnected()) {
                next_attempt = Clock::now() + pause;
                pause = std::min(pause * 2, kLongestPause);
            }
        }
        // Checked after PutBack, so that the unsent lines are in the final waiting count.
        if (sender.Interrupted()) break;
    }
    // RELP waits here for the collector's last acknowledgements: within the grace too.
    sender.Disconnect();
    // Set only after Disconnect, so that Stop can still interrupt a disconnect that outlasts the
    // grace.
    std::lock_guard<std::mutex> hold(m_lock);
    m_finished = true;
    m_finished_signal.notify_all();
}
