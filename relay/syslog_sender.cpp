#include "relay/syslog_sender.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

// librelp's header declares C functions without saying so.
extern "C" {
#include <librelp.h>
}

namespace {

constexpr int kConnectTimeoutMs = 1000;
// The longest single wait of a connect or send, so that Interrupt is noticed soon.
constexpr int kWaitStepMs = 50;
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

bool SamePeer(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port &&
               std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(x.sin6_addr)) == 0;
    }
    return false;
}

}  // namespace

CSyslogSender::CSyslogSender(CForwardTarget target) : m_target(std::move(target)) {}

CSyslogSender::~CSyslogSender() {
    Disconnect();
    if (m_relp_engine != nullptr) relpEngineDestruct(&m_relp_engine);
}

void CSyslogSender::SetError(std::string what) { m_error = std::move(what); }

void CSyslogSender::Close() {
    std::lock_guard<std::mutex> hold(m_fd_lock);
    m_fd.Reset();
    m_connected = false;
}

void CSyslogSender::Disconnect() {
    Close();
    if (m_relp_client != nullptr) {
        // Closes the session politely unless it broke or Interrupt came: then at once.
        relpEngineCltDestruct(m_relp_engine, &m_relp_client);
        m_relp_client = nullptr;
        m_relp_session = false;
    }
}

void CSyslogSender::Interrupt() {
    m_interrupted.store(true);
    // librelp gives up a wait when it sees this flag after its poll returns; shutting its
    // socket down below makes that poll return.
    std::atomic_ref<int>(m_relp_stop).store(1);
    std::lock_guard<std::mutex> hold(m_fd_lock);
    if (m_fd.Get() >= 0) ::shutdown(m_fd.Get(), SHUT_RDWR);
    if (m_target.transport == CForwardTarget::Transport::kRelp) ShutDownRelpSocket();
}

void CSyslogSender::ShutDownRelpSocket() {
    // librelp keeps its socket to itself. The relay is the only part of this process that
    // talks to the collector, so the stream sockets whose peer is one of the collector's
    // addresses are librelp's. A socket that librelp closes meanwhile fails the lookup.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int fd = std::stoi(name);
        int type = 0;
        socklen_t type_size = sizeof(type);
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_STREAM) {
            continue;
        }
        sockaddr_storage peer{};
        socklen_t peer_size = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
        for (const sockaddr_storage& collector : m_relp_peers) {
            if (SamePeer(peer, collector)) ::shutdown(fd, SHUT_RDWR);
        }
    }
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
    if (m_interrupted.load()) {
        SetError("interrupted");
        return false;
    }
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
                for (int waited = 0; waited < kConnectTimeoutMs && !m_interrupted.load();
                     waited += kWaitStepMs) {
                    if (::poll(&watched, 1, kWaitStepMs) == 1) {
                        socklen_t size = sizeof(error);
                        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                        break;
                    }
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
        std::lock_guard<std::mutex> hold(m_fd_lock);
        m_fd.Reset(candidate.Release());
        m_connected = true;
    }
    ::freeaddrinfo(found);
    // An Interrupt during the connect did not see the new socket: it ends here instead.
    if (m_connected && m_interrupted.load()) {
        Close();
        SetError("interrupted");
    }
    return m_connected;
}

bool CSyslogSender::ConnectRelp() {
    if (m_interrupted.load()) {
        SetError("interrupted");
        return false;
    }
    if (m_relp_engine == nullptr) {
        if (relpEngineConstruct(&m_relp_engine) != RELP_RET_OK) {
            m_relp_engine = nullptr;
            SetError("cannot set up RELP");
            return false;
        }
        relpEngineSetDbgprint(m_relp_engine, RelpDebugPrint);
        relpEngineSetShutdownImmdtPtr(m_relp_engine, &m_relp_stop);
        relpEngineSetEnableCmd(m_relp_engine,
                               reinterpret_cast<unsigned char*>(const_cast<char*>("syslog")),
                               eRelpCmdState_Required);
    }
    if (m_relp_peers.empty()) {
        // The collector's addresses, for Interrupt; librelp resolves the name itself.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(m_target.port);
        if (::getaddrinfo(m_target.host.c_str(), port.c_str(), &hints, &found) == 0) {
            std::vector<sockaddr_storage> peers;
            for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
                sockaddr_storage peer{};
                std::memcpy(&peer, entry->ai_addr,
                            std::min<size_t>(entry->ai_addrlen, sizeof(peer)));
                peers.push_back(peer);
            }
            ::freeaddrinfo(found);
            std::lock_guard<std::mutex> hold(m_fd_lock);
            m_relp_peers = std::move(peers);
        }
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
    if (left.count() <= 0 || m_interrupted.load()) return false;
    pollfd watched{m_fd.Get(), POLLOUT, 0};
    return ::poll(&watched, 1, static_cast<int>(std::min<int64_t>(left.count(), kWaitStepMs))) >= 0;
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
        SetError(m_interrupted.load() ? std::string("interrupted")
                 : error == EAGAIN    ? std::string("the collector does not read")
                                      : ErrnoText(error));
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
        if (m_interrupted.load()) {
            SetError("interrupted");
            m_connected = false;
            break;
        }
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
