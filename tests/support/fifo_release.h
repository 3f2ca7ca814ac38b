#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// For tests of code that must never open a FIFO: should a reader still be blocked on the FIFO
// at `path` after `limit`, this opens the FIFO for writing and closes it again (every 100 ms
// until the object goes away), so that the reader's open() returns and its read() ends. The
// fault then shows as a failed check on Released(), not as a test that hangs.
class FifoRelease {
public:
    explicit FifoRelease(std::string path,
                         std::chrono::milliseconds limit = std::chrono::seconds(10))
        : m_path(std::move(path)), m_thread([this, limit] { Run(limit); }) {}
    ~FifoRelease() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

    // Whether a blocked reader had to be released.
    bool Released() const { return m_released; }

private:
    void Run(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_wake.wait_for(lock, limit, [this] { return m_done; })) return;
        while (!m_done) {
            // Without a reader the open fails (ENXIO) and nothing happens.
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_released = true;
                ::close(fd);
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; });
        }
    }

    std::string m_path;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

}  // namespace testsupport
