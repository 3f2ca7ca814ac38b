#include "relay/syslog_sender.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// librelp's header declares C functions without saying so.
extern "C" {
#include <librelp.h>
}

namespace {

constexpr int kConnectTimeoutMs = 1000;
// RELP: messages sent ahead of their acknowledgements, and how long a session waits for
// acknowledgements (or room in that window) before it counts as broken.
constexpr int kRelpWindow = 1024;
constexpr unsigned kRelpTimeoutSeconds = 5;

// librelp calls its debug printer unconditionally; it must be set, and says nothing here.
extern "C" void RelpDebugPrint(char*, ...) {}

std::string ErrnoText(int error) { return std::strerror(error); }

// The message cut to what one datagram carries, at a UTF-8 character boundary.
std::string_view FitDatagram(std::string_view message) {
    if (message.size() <= CSyslogSender::kMaxDatagram) return message;
    size_t size = CSyslogSender::kMaxDatagram;
    while (size > 0 && (static_cast<unsigned char>(message[size]) & 0xC0) == 0x80) --size;
    return message.substr(0, size);
}

}  // namespace

CSyslogSender::CSyslogSender(CForwardTarget target) : m_target(std::move(target)) {}

CSyslogSender::~CSyslogSender() {
    Close();
    if (m_relp_engine != nullptr) {
        if (m_relp_client != nullptr) relpEngineCltDestruct(m_relp_engine, &m_relp_client);
        relpEngineDestruct(&m_relp_engine);
    }
}

void CSyslogSender::SetError(std::string what) { m_error = std::move(what); }

void CSyslogSender::Close() {
    m_fd.Reset();
    m_connected = false;
}

bool CSyslogSender::Connect() {
    if (m_connected) return true;
    switch (m_target.transport) {
        case CForwardTarget::Transport::kUdp:
            return ConnectSocket(SOCK_DGRAM);
        case CForwardTarget::Transport::kTcp:
            return ConnectSocket(SOCK_STREAM);
        case CForwardTarget::Transport::kRelp:
            return ConnectRelp();
    }
    return false;
}

bool CSyslogSender::ConnectSocket(int type) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_target.port);
    const int status = ::getaddrinfo(m_target.host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        SetError(std::string("cannot resolve the host: ") + ::gai_strerror(status));
        return false;
    }
    for (addrinfo* entry = found; entry != nullptr && !m_connected; entry = entry->ai_next) {
        UtilsLib::UniqueFd candidate(::socket(entry->ai_family,
                                              entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                              entry->ai_protocol));
        const int fd = candidate.Get();
        if (fd < 0) {
            SetError(ErrnoText(errno));
            continue;
        }
        int error = 0;
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd watched{fd, POLLOUT, 0};
                error = ETIMEDOUT;
                if (::poll(&watched, 1, kConnectTimeoutMs) == 1) {
                    socklen_t size = sizeof(error);
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                }
            }
        }
        if (error != 0) {
            SetError(ErrnoText(error));
            continue;
        }
        if (type == SOCK_STREAM) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        }
        m_fd.Reset(candidate.Release());
        m_connected = true;
    }
    ::freeaddrinfo(found);
    return m_connected;
}

bool CSyslogSender::ConnectRelp() {
    if (m_relp_engine == nullptr) {
        if (relpEngineConstruct(&m_relp_engine) != RELP_RET_OK) {
            m_relp_engine = nullptr;
            SetError("cannot set up RELP");
            return false;
        }
        relpEngineSetDbgprint(m_relp_engine, RelpDebugPrint);
        relpEngineSetEnableCmd(m_relp_engine,
                               reinterpret_cast<unsigned char*>(const_cast<char*>("syslog")),
                               eRelpCmdState_Required);
    }
    if (m_relp_session) {
        // The session keeps the messages the collector has not acknowledged; re-establishing
        // it sends them again, ahead of anything new.
        if (relpCltReconnect(m_relp_client) == RELP_RET_OK) {
            m_connected = true;
            return true;
        }
        SetError("connection to the RELP collector failed");
        return false;
    }
    if (m_relp_client == nullptr) {
        if (relpEngineCltConstruct(m_relp_engine, &m_relp_client) != RELP_RET_OK) {
            m_relp_client = nullptr;
            SetError("cannot set up a RELP client");
            return false;
        }
        relpCltSetTimeout(m_relp_client, kRelpTimeoutSeconds);
        relpCltSetConnTimeout(m_relp_client, 1);
        relpCltSetWindowSize(m_relp_client, kRelpWindow);
    }
    std::string port = std::to_string(m_target.port);
    std::string host = m_target.host;
    const relpRetVal status =
        relpCltConnect(m_relp_client, AF_UNSPEC, reinterpret_cast<unsigned char*>(port.data()),
                       reinterpret_cast<unsigned char*>(host.data()));
    if (status != RELP_RET_OK) {
        SetError("connection to the RELP collector failed (librelp error " +
                 std::to_string(status) + ")");
        return false;
    }
    m_relp_session = true;
    m_connected = true;
    return true;
}

bool CSyslogSender::WaitWritable(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{m_fd.Get(), POLLOUT, 0};
    return ::poll(&watched, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000))) >= 0;
}

size_t CSyslogSender::Send(const std::vector<std::string_view>& messages,
                           Clock::time_point deadline) {
    if (!m_connected || messages.empty()) return 0;
    switch (m_target.transport) {
        case CForwardTarget::Transport::kUdp:
            return SendUdp(messages, deadline);
        case CForwardTarget::Transport::kTcp:
            return SendTcp(messages, deadline);
        case CForwardTarget::Transport::kRelp:
            return SendRelp(messages);
    }
    return 0;
}

size_t CSyslogSender::SendUdp(const std::vector<std::string_view>& messages,
                              Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < messages.size()) {
        const std::string_view datagram = FitDatagram(messages[sent]);
        if (::send(m_fd.Get(), datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0) {
            ++sent;
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNREFUSED) {
            // A refusal reports an earlier datagram that found no listener; this one was not
            // sent yet, so it is tried again.
            continue;
        }
        if ((error == EAGAIN || error == ENOBUFS) && WaitWritable(deadline)) continue;
        if (error == EAGAIN || error == ENOBUFS) break;  // deadline
        SetError(ErrnoText(error));
        Close();
        break;
    }
    return sent;
}

size_t CSyslogSender::SendTcp(const std::vector<std::string_view>& messages,
                              Clock::time_point deadline) {
    m_frames.clear();
    m_ends.clear();
    for (std::string_view message : messages) {
        m_frames += std::to_string(message.size());
        m_frames += ' ';
        m_frames += message;
        m_ends.push_back(m_frames.size());
    }
    size_t written = 0;
    while (written < m_frames.size()) {
        const ssize_t n =
            ::send(m_fd.Get(), m_frames.data() + written, m_frames.size() - written, MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        const int error = n < 0 ? errno : EPIPE;
        if (error == EINTR) continue;
        if (error == EAGAIN && WaitWritable(deadline)) continue;
        // A broken connection, or the deadline with the collector not reading: either way the
        // stream cannot go on from the middle of a frame.
        SetError(error == EAGAIN ? std::string("the collector does not read") : ErrnoText(error));
        Close();
        break;
    }
    // Messages whose whole frame went out count as sent.
    return static_cast<size_t>(std::upper_bound(m_ends.begin(), m_ends.end(), written) -
                               m_ends.begin());
}

size_t CSyslogSender::SendRelp(const std::vector<std::string_view>& messages) {
    size_t sent = 0;
    for (std::string_view message : messages) {
        const relpRetVal status = relpCltSendSyslog(
            m_relp_client, reinterpret_cast<unsigned char*>(const_cast<char*>(message.data())),
            message.size());
        if (status != RELP_RET_OK) {
            SetError("the RELP session broke (librelp error " + std::to_string(status) + ")");
            m_connected = false;
            break;
        }
        ++sent;
    }
    return sent;
}

void CSyslogSender::CheckIdle() {
    if (!m_connected || m_target.transport != CForwardTarget::Transport::kTcp) return;
    pollfd watched{m_fd.Get(), POLLIN | POLLRDHUP, 0};
    if (::poll(&watched, 1, 0) != 1) return;
    // A collector sends nothing on this stream: readable means closed (or reset).
    char byte;
    const ssize_t n = ::recv(m_fd.Get(), &byte, 1, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        SetError("the collector closed the connection");
        Close();
    }
}
