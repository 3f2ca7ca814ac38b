#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

// A plain UDP socket on 127.0.0.1 for tests that talk to the monitor's endpoint.
namespace testpeer {

class Peer {
public:
    // Bound to 127.0.0.1 and a port the system chooses.
    Peer() { Rebind(0); }
    ~Peer() { Close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Binds a fresh socket to 127.0.0.1:`port`; false when that fails (port in use).
    bool Rebind(int port) {
        Close();
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at = Loopback(port);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
            Close();
            return false;
        }
        return true;
    }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    int Port() const {
        sockaddr_in at{};
        socklen_t length = sizeof(at);
        if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
            return 0;
        }
        return ntohs(at.sin_port);
    }

    // Sends `bytes` as one datagram to 127.0.0.1:`port`; false on failure.
    bool SendTo(int port, std::string_view bytes) const {
        sockaddr_in to = Loopback(port);
        return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof(to)) == static_cast<ssize_t>(bytes.size());
    }

    // The next datagram that arrives within `timeout_ms`; "" when none does.
    std::string Receive(int timeout_ms) const {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, timeout_ms) <= 0) return "";
        std::string bytes(65536, '\0');
        const ssize_t got = ::recv(m_fd, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return bytes;
    }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return at;
    }

    int m_fd = -1;
};

}  // namespace testpeer
