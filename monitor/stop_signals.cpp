#include "monitor/stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The write end of the live object's pipe, for the handler (-1 while there is none).
std::atomic<int> g_stop_pipe_write{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// The byte each request writes into the pipe.
constexpr char kStopByte = 's';
constexpr char kRestartByte = 'r';

extern "C" void OnStopSignal(int signal_number) {
    const int fd = g_stop_pipe_write.load(std::memory_order_relaxed);
    if (fd < 0) return;
    const int saved = errno;
    const char byte = signal_number == CStopSignals::kRestartSignal ? kRestartByte : kStopByte;
    [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    errno = saved;
}

void SetRestartSignalBlocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, CStopSignals::kRestartSignal);
    pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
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
    for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &action, &m_previous[i]);
    // A restart asked for while it was blocked arrives now, into the pipe.
    SetRestartSignalBlocked(false);
}

CStopSignals::~CStopSignals() {
    if (!m_read.Valid()) return;
    SetRestartSignalBlocked(true);
    for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &m_previous[i], nullptr);
    g_stop_pipe_write.store(-1);
    // The members close the pipe after this, with no handler left to write into it.
}

CStopSignals::Request CStopSignals::Take() {
    char bytes[64];
    Request request = Request::kNone;
    ssize_t got = 0;
    while (m_read.Valid() && (got = ::read(m_read.Get(), bytes, sizeof(bytes))) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] == kStopByte) {
                request = Request::kStop;
            } else if (request == Request::kNone) {
                request = Request::kRestart;
            }
        }
    }
    return request;
}
