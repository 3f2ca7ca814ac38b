#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "reception/drop_count.h"
#include "reception/udp_socket.h"
#include "reception/worker_control.h"
#include "utility/unique_fd.h"

class CMsgManager;
struct CRouteBatch;

// Capacity given to each receive (2 less than the datagram buffer of 102,400 bytes). IPv4
// datagrams are never longer, so no datagram is ever cut.
inline constexpr size_t RECV_CAPACITY = 102398;

// The receive worker: owns the monitor's UDP endpoint and runs the receive thread, which
// binds the endpoint, then waits for datagrams (or for a change of run or command), takes
// every waiting one (many per system call), echoes probes ("$$" at the start) to their senders
// and routes every other datagram through the message manager, in the order the socket
// delivers them. Datagram bytes are cut at the first NUL and made valid UTF-8 (U+FFFD).
class CReceiver : public CWorkerControl {
public:
    // Datagrams taken per system call.
    static constexpr size_t kBatchSlots = 256;

    CReceiver();
    ~CReceiver() override;  // stops the thread if it still runs

    // StartReceiver: unless a thread runs already, starts the receive thread, which binds the
    // endpoint to `bind_ip`:`port` (low 16 bits) and routes into `manager` until Stop.
    // `manager` must outlive the thread. False when a thread runs or none could be made.
    bool Start(CMsgManager& manager, std::string bind_ip, int port, Notify on_stopped);
    // StopReceiver: run := 0 and waits until the thread has ended (it closes the endpoint
    // unless KeepEndpointAtStop was called).
    void Stop();

    // A restart: hands in the endpoint the process inherited across exec, for the thread's
    // open (CUDPSocket::SetInherited). Before Start.
    // `drop_reading` is the kernel's drop counter as the previous process last reported it,
    // so that drops it reported are not reported again and drops during the restart are; when
    // it is not known, the counter's value when the endpoint is taken serves.
    void SetInheritedEndpoint(UtilsLib::UniqueFd fd, std::optional<uint32_t> drop_reading = {}) {
        m_endpoint.SetInherited(UtilsLib::UniqueFd(fd.Release()));
        m_inherited_drop_reading = drop_reading;
    }
    // After the thread ended: the kernel's drop counter as last reported, for the next process.
    uint32_t GetLastDropReading() const { return m_drops.GetLastReading(); }
    // A restart: the thread leaves the endpoint open when it ends, so that datagrams that
    // arrive from then on wait in it. Before the stop request.
    void KeepEndpointAtStop() { m_keep_endpoint.store(true, std::memory_order_release); }
    // The thread opens the endpoint but takes no datagram until ReleaseIntake, so that lines
    // waiting in an inherited endpoint come after the start line. Before Start.
    void HoldIntake() { m_intake_held.store(true, std::memory_order_release); }
    void ReleaseIntake() {
        m_intake_held.store(false, std::memory_order_release);
        WakeWorker();
    }
    // Stops the thread and gives up the endpoint kept open by KeepEndpointAtStop, without
    // closing it; invalid when it was closed or never opened.
    UtilsLib::UniqueFd TakeEndpoint();

    // The endpoint. Its IsOpen() and buffer sizes may be read from any thread.
    const CUDPSocket& GetEndpoint() const { return m_endpoint; }
    // Datagrams taken so far, probes included (empty datagrams are not counted).
    uint32_t GetReceivedCount() const { return m_counter.load(std::memory_order_relaxed); }
    // Datagrams the system dropped for the endpoint since it was opened (its receive buffer was
    // full). Each time this grows, the thread adds one marker line with the increase to channel
    // 0 (CMsgManager::AddDropMarker), ahead of the first datagram that came after the loss. Any
    // thread.
    uint64_t GetDroppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

protected:
    void WakeWorker() override;

private:
    void ReceiveLoop(CMsgManager& manager, const std::string& bind_ip, int port);
    // Waits until the controlling thread wakes the thread or `timeout_ms` passed.
    void WaitForWake(int timeout_ms);
    // Takes every waiting datagram (or as many as the file backlog allows); how many it took.
    size_t Drain(CMsgManager& manager, CRecvBatch& batch, CRouteBatch& routed);
    // Takes one reading of the system's drop counter; adds a marker to `routed` when it grew.
    void ObserveDrops(uint32_t reading, CMsgManager& manager, CRouteBatch& routed);

    CUDPSocket m_endpoint;
    std::atomic<bool> m_keep_endpoint{false};
    std::atomic<bool> m_intake_held{false};
    UtilsLib::UniqueFd m_wake_fd;  // eventfd that WakeWorker makes readable (-1: none)
    std::atomic<uint32_t> m_counter{0};
    DropCount m_drops;                                 // receive thread only
    std::optional<uint32_t> m_inherited_drop_reading;  // set before Start
    std::atomic<uint64_t> m_dropped{0};
};
