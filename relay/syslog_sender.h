#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "relay/forward_target.h"
#include "utility/unique_fd.h"

struct relpEngine_s;
struct relpClt_s;

// One connection to a syslog collector, used by one thread only (Interrupt excepted).
//   UDP (RFC 5426): one message per datagram, cut to what one datagram can hold.
//   TCP (RFC 6587, octet counting): "LEN SP MSG" frames on one stream.
//   RELP: through librelp, which keeps every message until the collector acknowledges it and
//         sends what was not acknowledged again when a broken session is re-established.
// Errors are values: Connect() says whether the connection stands, Send() how many messages the
// transport took; LastError() names the cause for a user.
class CSyslogSender {
public:
    using Clock = std::chrono::steady_clock;

    explicit CSyslogSender(CForwardTarget target);
    ~CSyslogSender();  // closes the connection (RELP: closes the session)
    CSyslogSender(const CSyslogSender&) = delete;
    CSyslogSender& operator=(const CSyslogSender&) = delete;

    // Resolves the host and connects (UDP: opens a connected socket). Blocks at most about a
    // second. True when messages can be sent now.
    bool Connect();
    bool IsConnected() const { return m_connected; }
    // Sends `messages` in order and returns how many the transport took: all of them, or fewer
    // when the connection broke (it is then closed; Connect() again) or `deadline` passed.
    size_t Send(const std::vector<std::string_view>& messages, Clock::time_point deadline);
    // TCP: notices, without waiting, a collector that closed the idle connection, so that the
    // next messages do not vanish into a dead stream. Nothing for UDP and RELP.
    void CheckIdle();
    // Closes the connection: RELP asks the collector to close the session and waits for its
    // acknowledgements (at most the session's timeout, or until Interrupt). The destructor does
    // it if nobody did.
    void Disconnect();
    // What failed last, for a message to the user ("connection refused").
    const std::string& LastError() const { return m_error; }

    // Any thread: makes a Connect, Send or Disconnect in progress return within about 50 ms,
    // wherever it waits (connecting, inside a send the collector does not read, waiting for
    // RELP acknowledgements), by shutting the socket down; every later call fails at once.
    // For the stop of a relay whose time is up.
    void Interrupt();
    bool Interrupted() const { return m_interrupted.load(); }

    // The largest message one UDP datagram carries (IPv4).
    static constexpr size_t kMaxDatagram = 65507;

private:
    bool ConnectSocket(int type);
    bool ConnectRelp();
    size_t SendUdp(const std::vector<std::string_view>& messages, Clock::time_point deadline);
    size_t SendTcp(const std::vector<std::string_view>& messages, Clock::time_point deadline);
    size_t SendRelp(const std::vector<std::string_view>& messages);
    bool WaitWritable(Clock::time_point deadline);
    void Close();
    void ShutDownRelpSocket();
    void SetError(std::string what);

    CForwardTarget m_target;
    bool m_connected = false;
    UtilsLib::UniqueFd m_fd;     // the UDP or TCP socket (RELP: librelp keeps its own)
    std::string m_frames;        // TCP: the frames of one Send
    std::vector<size_t> m_ends;  // TCP: where each message's frame ends in m_frames
    std::atomic<bool> m_interrupted{false};
    // Held while m_fd changes and while Interrupt shuts it down, so that Interrupt never
    // reaches a descriptor number that was closed and given to something else.
    std::mutex m_fd_lock;
    // RELP: where the collector's addresses are (Interrupt finds librelp's socket by them),
    // and the flag librelp reads to give up its waits (set by Interrupt).
    std::vector<sockaddr_storage> m_relp_peers;
    int m_relp_stop = 0;
    relpEngine_s* m_relp_engine = nullptr;
    relpClt_s* m_relp_client = nullptr;
    bool m_relp_session = false;  // a session was established once: reconnect keeps its window
    std::string m_error;
};
