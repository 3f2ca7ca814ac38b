#include "monitor/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The write end of the live object's pipe, for the handler (-1 while there is none).
std::atomic<int> g_stop_pipe_write{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void OnStopSignal(int) {
    const int fd = g_stop_pipe_write.load(std::memory_order_relaxed);
    if (fd < 0) return;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

CStopSignals::CStopSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_read.Reset(fds[0]);
    m_write.Reset(fds[1]);
    g_stop_pipe_write.store(m_write.Get());
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &m_previous[i]);
}

CStopSignals::~CStopSignals() {
    if (!m_read.Valid()) return;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &m_previous[i], nullptr);
    g_stop_pipe_write.store(-1);
    // The members close the pipe after this, with no handler left to write into it.
}

bool CStopSignals::Take() {
    char bytes[64];
    bool any = false;
    while (m_read.Valid() && ::read(m_read.Get(), bytes, sizeof(bytes)) > 0) any = true;
    return any;
}
