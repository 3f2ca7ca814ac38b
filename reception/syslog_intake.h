#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reception/msg_manager.h"
#include "reception/syslog_line.h"
#include "reception/udp_socket.h"
#include "utility/unique_fd.h"

// Where the syslog intake listens: UDP (RFC 5426, one message per datagram) or TCP (RFC 6587,
// both framings, many connections).
struct SyslogListen {
    enum class Transport { kUdp, kTcp };
    Transport transport = Transport::kUdp;
    std::string host;  // an IPv4 address or a host name that resolves to one
    int port = 0;      // 0..65535 (0: the system chooses; see GetPort)

    // "udp://host:port" or "tcp://host:port".
    std::string ToUrl() const;
};

// The monitor's second, separate intake: syslog messages from programs that speak syslog,
// beside the designed UDP endpoint, which it never holds up (its own sockets, its own thread).
//
// One thread waits (epoll) on the UDP socket, the TCP listening socket and every connection;
// it turns each message into a line (SyslogLineMaker) and hands the lines to the message
// manager's channel buffers in batches, in the order each socket delivered them. While the
// log files are too far behind (CMsgManager::IsFileBacklogFull) it reads nothing: UDP
// senders then lose what the kernel buffer cannot hold, TCP senders wait.
class SyslogIntake {
public:
    // Connections held at once; one more is accepted and closed at once.
    static constexpr size_t kMaxConnections = 1024;

    // `manager` must outlive the intake's thread.
    SyslogIntake(CMsgManager& manager, SyslogRoutes routes);
    ~SyslogIntake();  // Stop()
    SyslogIntake(const SyslogIntake&) = delete;
    SyslogIntake& operator=(const SyslogIntake&) = delete;

    // Opens a socket for each of `listens` (at most one UDP and one TCP) on the calling
    // thread, then starts the thread. False when a socket could not be opened (`error` names
    // the listener and the system's reason; nothing runs then) or no thread could be made.
    [[nodiscard]] bool Start(const std::vector<SyslogListen>& listens, std::string& error);
    // Ends the thread (lines already made go to the buffers first) and closes every socket.
    void Stop();

    // The port bound for `transport` (useful after port 0); 0 when not listening.
    int GetPort(SyslogListen::Transport transport) const;
    // Messages taken so far (UDP datagrams and TCP frames). Any thread.
    uint64_t GetMessageCount() const { return m_messages.load(std::memory_order_relaxed); }

private:
    struct Connection;

    bool OpenTcp(const SyslogListen& listen, std::string& error);
    void Loop();
    void AcceptAll();
    // Takes the waiting datagrams (a bounded number per round); how many it took.
    size_t DrainUdp();
    // Reads what one connection has; false when it closed or failed.
    bool ReadConnection(Connection& connection);
    void CloseConnection(Connection* connection);
    void TakeMessage(std::string_view message, const timespec& received);

    CMsgManager& m_manager;
    SyslogLineMaker m_maker;
    CUDPSocket m_udp;
    bool m_udp_used = false;
    UtilsLib::UniqueFd m_listener;
    int m_tcp_port = 0;
    UtilsLib::UniqueFd m_epoll;
    UtilsLib::UniqueFd m_wake_fd;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_messages{0};
    std::thread m_thread;

    // Thread only.
    std::vector<std::unique_ptr<Connection>> m_connections;
    CRouteBatch m_routed;
    std::string m_line_head;  // the start of the line being made (MakeParts)
    std::vector<char> m_read_buffer;
    std::unique_ptr<CRecvBatch> m_udp_batch;
};
