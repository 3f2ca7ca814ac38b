#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "utility/unique_fd.h"

// The monitor's one IPv4 UDP endpoint: bound to the configured address and port, receive
// buffer enlarged, non-blocking, close-on-exec, and each datagram marked with the system's
// count of datagrams it dropped for the socket (SO_RXQ_OVFL). Used by the receive thread alone; the
// window thread may read IsOpen() and the two buffer sizes at any time (they are atomics, written
// before the open flag).

// The datagram bytes the receive buffer is meant to hold (640 KiB).
inline constexpr int RECV_BUFFER_SIZE = 655360;
// What Open() asks SO_RCVBUF for. Linux charges each datagram's whole kernel allocation
// against the buffer, about 830 bytes for a 100-byte datagram, so a request of
// RECV_BUFFER_SIZE holds only about 1,600 such datagrams (160 KB of text): 5 ms of a flood of
// 300,000 a second, about one time slice of a busy machine. Eight times as much holds about
// 12,600 of them, 40 ms of that flood. The system grants at most net.core.rmem_max.
inline constexpr int RECV_BUFFER_REQUEST = 8 * RECV_BUFFER_SIZE;

class CUDPSocket {
public:
    // Results of Open().
    static constexpr int kOpenOk = 0;
    static constexpr int kOpenNoAddress = -1;    // the address text is empty
    static constexpr int kOpenNoSocket = -2;     // the socket could not be created
    static constexpr int kOpenBadAddress = -3;   // the text is no IPv4 address nor host name
    static constexpr int kOpenBindFailed = -4;   // port in use, or the address is not local
    static constexpr int kOpenNonBlocking = -5;  // O_NONBLOCK could not be set

    CUDPSocket() = default;
    virtual ~CUDPSocket();
    CUDPSocket(const CUDPSocket&) = delete;
    CUDPSocket& operator=(const CUDPSocket&) = delete;

    // Closes an open socket, then stores the bind address (dotted IPv4 or a host name) and
    // port (only its low 16 bits are used). Opens nothing.
    void SetAddress(std::string_view address, int port);
    // Creates, sizes, binds and switches the socket to non-blocking mode. 0 or one of the
    // negative results above; on failure no socket is left, and GetOpenError() says why.
    int Open();
    // Why the last Open() failed, for a user: the step, the address and the system's reason
    // ("bind 127.0.0.1:5588: Address already in use"); "" after a successful Open() or before
    // any. Any thread.
    std::string GetOpenError() const;
    // Closes the socket if there is one; IsOpen() is false afterwards.
    void Close();

    // Hands in a socket inherited across exec (a restart) for the next Open(). When it is an
    // IPv4 UDP socket bound to the address and port of SetAddress (port 0: any port), Open()
    // keeps it, with the datagrams waiting in it, instead of binding anew; otherwise Open()
    // closes it and binds anew.
    void SetInherited(UtilsLib::UniqueFd fd);
    // True when the last successful Open() kept the inherited socket. Any thread.
    bool IsInherited() const { return m_inherited.load(std::memory_order_acquire); }
    // Gives up the socket without closing it (the datagrams waiting in it stay there): the
    // caller owns it from now on. IsOpen() is false afterwards.
    UtilsLib::UniqueFd Release();

    // Copies the next waiting datagram into `buffer` (at most `capacity` bytes) and remembers
    // its sender for ReplyToSender. Its length, or 0 or less when none is waiting or on error.
    // Never waits.
    int Receive(char* buffer, size_t capacity);
    // Sends `count` bytes to the sender of the datagram received last; errors are ignored.
    void ReplyToSender(const char* bytes, size_t count);
    // Sends `count` bytes to `to` (a sender reported by CRecvBatch); errors are ignored.
    void SendTo(const char* bytes, size_t count, const sockaddr_in& to);

    // Waits up to `timeout_ms` (-1: without limit) for a datagram to arrive or for `wake_fd`
    // (when not -1) to become readable. True when a datagram is waiting; false on time-out,
    // wake-up or error. Without a socket it waits for `wake_fd` alone.
    bool WaitReadable(int timeout_ms, int wake_fd = -1);
    // The system's count of datagrams dropped for this socket so far (its receive buffer was
    // full), as /proc/net/udp shows it; a 32-bit counter that wraps around. Nothing without a
    // socket or when the system cannot say (SO_MEMINFO).
    std::optional<uint32_t> ReadDropCount() const;

    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }
    bool IsValid() const { return m_fd.Valid(); }
    int GetHandle() const { return m_fd.Get(); }
    // SO_RCVBUF as the system reported it right after creation / after the enlargement
    // (Linux reports twice the size it granted). 0 until Open() got that far.
    int GetRecvBufBefore() const { return m_recv_buf_before.load(std::memory_order_acquire); }
    int GetRecvBufAfter() const { return m_recv_buf_after.load(std::memory_order_acquire); }
    // The port actually bound (useful after binding port 0); 0 until open. Any thread.
    int GetLocalPort() const { return m_bound_port.load(std::memory_order_acquire); }

private:
    friend class CRecvBatch;

    void CloseSocket();
    // Closes the socket and keeps `why` for GetOpenError(); returns `status`.
    int FailOpen(int status, std::string why);
    // Open() with the handed-in socket, when it is the one wanted. True when it was kept.
    bool KeepInherited();

    std::atomic<bool> m_open{false};
    std::string m_address;
    int m_port = 0;
    UtilsLib::UniqueFd m_fd;
    UtilsLib::UniqueFd m_handed_in;  // the inherited socket until Open() decides on it
    std::atomic<bool> m_inherited{false};
    sockaddr_in m_local{};
    sockaddr_in m_sender{};
    std::atomic<int> m_recv_buf_before{0};
    std::atomic<int> m_recv_buf_after{0};
    std::atomic<int> m_bound_port{0};
    mutable std::mutex m_open_error_lock;  // the receive thread writes, the window reads
    std::string m_open_error;
};

// Receives many datagrams with one system call (recvmmsg). Each slot holds one datagram of up
// to `capacity` bytes followed by a NUL byte, and its sender's address. The slots are allocated
// once and left untouched until used, so large capacities cost address space, not memory.
class CRecvBatch {
public:
    CRecvBatch(size_t slots, size_t capacity);
    ~CRecvBatch();
    CRecvBatch(const CRecvBatch&) = delete;
    CRecvBatch& operator=(const CRecvBatch&) = delete;

    // Fills the slots with the datagrams waiting on `socket`, never waiting. The number
    // received (0 when none is waiting, on error or without a socket).
    size_t Receive(CUDPSocket& socket);

    // The received bytes of slot `i` (NUL follows them) and its sender.
    std::string_view GetData(size_t i) const;
    const sockaddr_in& GetSender(size_t i) const;
    // The system's drop count for the socket when the datagram of slot `i` was queued
    // (SO_RXQ_OVFL; 0 while nothing was dropped, a 32-bit counter that wraps around).
    uint32_t GetDropCount(size_t i) const;
    size_t GetSlotCount() const { return m_slots; }

private:
    struct Impl;
    size_t m_slots;
    size_t m_capacity;
    size_t m_used = 0;  // slots filled by the last Receive
    std::unique_ptr<Impl> m_impl;
};
