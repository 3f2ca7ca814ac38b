#include "reception/receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "reception/msg_manager.h"
#include "utility/string_util.h"

namespace {

// The receive thread's longest wait for a datagram when it cannot be woken by the controlling
// thread (no eventfd): a stop request is then seen within this time.
constexpr int kPollMs = 10;
// A drain that took at least this many datagrams means a flood; the thread then pauses
// kBusyPauseUs before the next drain instead of waiting to be woken by each datagram.
constexpr size_t kBusyDrain = 32;
constexpr int kBusyPauseUs = 500;
// Lines held back (their buffer was busy) beyond which the thread waits for the buffer.
constexpr size_t kMaxHeldLines = 65536;
// How often the thread looks again while the log files are too far behind.
constexpr int kBackloggedPollMs = 1;

}  // namespace

CReceiver::CReceiver() : m_wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The thread ends before the members go: it waits on the eventfd.
CReceiver::~CReceiver() { Stop(); }

void CReceiver::WakeWorker() {
    if (!m_wake_fd.Valid()) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wake_fd.Get(), &one, sizeof(one));
}

bool CReceiver::Start(CMsgManager& manager, std::string bind_ip, int port, Notify on_stopped) {
    if (HasThread()) return false;
    return StartThread(std::move(on_stopped), [this, &manager, ip = std::move(bind_ip), port] {
        ReceiveLoop(manager, ip, port);
    });
}

void CReceiver::Stop() { StopThread(); }

UtilsLib::UniqueFd CReceiver::TakeEndpoint() {
    Stop();
    return m_endpoint.Release();
}

void CReceiver::WaitForWake(int timeout_ms) {
    if (m_wake_fd.Valid()) {
        pollfd entry{m_wake_fd.Get(), POLLIN, 0};
        ::poll(&entry, 1, timeout_ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    }
}

void CReceiver::ReceiveLoop(CMsgManager& manager, const std::string& bind_ip, int port) {
    // The status is not looked at: without an endpoint the thread still loops and answers
    // stop requests, it only never receives anything.
    m_endpoint.SetAddress(bind_ip, port);
    m_endpoint.Open();
    m_counter.store(0, std::memory_order_relaxed);
    m_drops = DropCount();
    if (m_endpoint.IsInherited()) {
        // The previous process reported the drops up to its last reading.
        const std::optional<uint32_t> seed =
            m_inherited_drop_reading ? m_inherited_drop_reading : m_endpoint.ReadDropCount();
        if (seed) m_drops.Seed(*seed);
    }
    m_dropped.store(0, std::memory_order_relaxed);
    CRecvBatch batch(kBatchSlots, RECV_CAPACITY);
    CRouteBatch routed;

    // Waiting for a datagram instead of sleeping routes it at once; the controlling thread
    // wakes the wait whenever it changes run or command, so an idle monitor does not poll.
    const int wait_ms = m_wake_fd.Valid() ? -1 : kPollMs;
    while (GetRun() != 0) {
        if (m_wake_fd.Valid()) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t got = ::read(m_wake_fd.Get(), &count, sizeof(count));
        }
        const int command = CheckCommand();
        if (command == kWork && m_intake_held.load(std::memory_order_acquire)) {
            WaitForWake(wait_ms);
        } else if (command == kWork && manager.IsFileBacklogFull(routed)) {
            // The log files are far behind: take no datagram until they catch up. The kernel
            // keeps what its buffer holds and drops (and counts) the rest.
            manager.CommitBatch(routed, false);
            WaitForWake(kBackloggedPollMs);
        } else if (command == kWork) {
            if (Drain(manager, batch, routed) >= kBusyDrain) {
                // A flood: let datagrams gather for a moment, so that each wake-up takes a
                // full batch instead of a few (the socket buffer holds milliseconds of them).
                std::this_thread::sleep_for(std::chrono::microseconds(kBusyPauseUs));
            } else if (!manager.CommitBatch(routed, false)) {
                // Lines still held: look again soon even if no datagram comes.
                m_endpoint.WaitReadable(1, m_wake_fd.Get());
            } else {
                m_endpoint.WaitReadable(wait_ms, m_wake_fd.Get());
            }
        } else {
            // Stop requested or acknowledged: nothing may stay held.
            manager.CommitBatch(routed, true);
            if (m_wake_fd.Valid()) {
                // Acknowledged: nothing to do but wait for the end.
                pollfd entry{m_wake_fd.Get(), POLLIN, 0};
                ::poll(&entry, 1, -1);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            }
        }
    }
    // Drops since the last datagram are written before the stop line.
    if (const auto reading = m_endpoint.ReadDropCount()) ObserveDrops(*reading, manager, routed);
    manager.CommitBatch(routed, true);
    if (!m_keep_endpoint.load(std::memory_order_acquire)) m_endpoint.Close();
}

void CReceiver::ObserveDrops(uint32_t reading, CMsgManager& manager, CRouteBatch& routed) {
    const uint32_t dropped = m_drops.Observe(reading);
    if (dropped == 0) return;
    manager.AddDropMarker(dropped, routed);
    m_dropped.store(m_drops.GetTotal(), std::memory_order_relaxed);
}

size_t CReceiver::Drain(CMsgManager& manager, CRecvBatch& batch, CRouteBatch& routed) {
    size_t taken = 0;
    std::string converted;
    uint32_t counter = m_counter.load(std::memory_order_relaxed);
    // Take datagrams until the socket has none left (a stop request waits for that), or until
    // the lines waiting for the log files reach their limit.
    for (;;) {
        if (manager.IsFileBacklogFull(routed)) break;
        const size_t got = batch.Receive(m_endpoint);
        if (got == 0) {
            // The socket is empty: datagrams dropped after the last one taken show only here.
            if (const auto reading = m_endpoint.ReadDropCount()) {
                ObserveDrops(*reading, manager, routed);
            }
            break;
        }
        taken += got;
        // A batch that is not full emptied the socket: no need to ask again right away.
        const bool emptied = got < batch.GetSlotCount();
        for (size_t i = 0; i < got; ++i) {
            // The loss, if any, came before this datagram; its marker goes first.
            ObserveDrops(batch.GetDropCount(i), manager, routed);
            std::string_view bytes = batch.GetData(i);
            // An empty datagram gives no line and is not counted.
            if (bytes.empty()) continue;
            ++counter;
            // Only the text up to the first NUL counts.
            const size_t nul = bytes.find('\0');
            if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
            if (bytes.size() >= 2 && bytes[0] == '$' && bytes[1] == '$') {
                m_endpoint.SendTo(bytes.data(), bytes.size(), batch.GetSender(i));
                continue;
            }
            std::string_view text = bytes;
            if (!UtilsLib::CStringUtil::IsValidUtf8(bytes)) {
                converted = UtilsLib::CStringUtil::ToValidUtf8(bytes);
                text = converted;
            }
            manager.RouteToBatch(text, counter, routed);
        }
        // One lock per channel buffer for the whole batch, taken only when free: the thread
        // never waits for a consumer while datagrams arrive, unless it holds very many lines.
        if (emptied) {
            if (const auto reading = m_endpoint.ReadDropCount()) {
                ObserveDrops(*reading, manager, routed);
            }
        }
        manager.CommitBatch(routed, routed.held >= kMaxHeldLines);
        m_counter.store(counter, std::memory_order_relaxed);
        if (emptied) break;
    }
    return taken;
}
