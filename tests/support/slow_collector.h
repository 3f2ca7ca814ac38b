#pragma once

// A TCP "collector" on 127.0.0.1 that cannot keep up: it accepts every connection and then
// reads nothing (a stalled collector) or `chunk` bytes every `pause` (a slow one). For tests
// of what the relay does while the collector holds it up.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace testsupport {

class SlowCollector {
public:
    // chunk 0: never reads.
    explicit SlowCollector(size_t chunk = 0,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(100))
        : m_chunk(chunk), m_pause(pause) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SlowCollector() {
        m_done.store(true);
        if (m_thread.joinable()) m_thread.join();
        for (int fd : m_connections) ::close(fd);
        if (m_listener >= 0) ::close(m_listener);
    }
    SlowCollector(const SlowCollector&) = delete;
    SlowCollector& operator=(const SlowCollector&) = delete;

    // 0 when the listener could not be set up.
    int Port() const { return m_port; }

private:
    void Serve() {
        std::vector<char> buffer(m_chunk > 0 ? m_chunk : 1);
        while (!m_done.load()) {
            pollfd listener{m_listener, POLLIN, 0};
            if (::poll(&listener, 1, static_cast<int>(m_pause.count())) == 1) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) m_connections.push_back(fd);
            }
            if (m_chunk == 0) continue;
            for (int fd : m_connections) {
                pollfd readable{fd, POLLIN, 0};
                if (::poll(&readable, 1, 0) == 1) {
                    [[maybe_unused]] const ssize_t got =
                        ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                }
            }
        }
    }

    size_t m_chunk;
    std::chrono::milliseconds m_pause;
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_connections;  // Serve's until it ends
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

}  // namespace testsupport
