#pragma once

#include <signal.h>

#include "utility/unique_fd.h"

// Turns the stop requests SIGINT, SIGTERM and SIGHUP, and the restart request SIGUSR1, into a
// descriptor that an event loop can wait on (a self-pipe): while the object lives, their
// handlers write one byte into a pipe and do nothing else; the handlers that were there before
// come back when it goes. At most one object at a time in a process, since the handlers know
// one pipe. Qt-free: the monitor without a window polls GetHandle(), the window wraps it in a
// socket notifier.
//
// SIGUSR1 is held blocked by the process while no object lives (PrepareProcess blocks it; the
// mask survives exec): a restart asked for while the monitor starts or restarts waits instead
// of ending the process, which SIGUSR1's default action would do. The object unblocks it in
// the constructing thread and blocks it there again when it goes.
class CStopSignals {
public:
    // What came since the last Take(); a stop outweighs a restart.
    enum class Request { kNone, kRestart, kStop };

    // Makes the pipe (close-on-exec, non-blocking) and installs the handlers. When no pipe can
    // be made, installs nothing: the signals keep their previous handling and GetHandle() is -1.
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // The pipe's read end, readable once a signal came; -1 without a pipe. Owned here.
    int GetHandle() const { return m_read.Get(); }
    // Empties the pipe without waiting and says what was asked for since the last call.
    Request Take();

    // The signal that asks the monitor to restart itself.
    static constexpr int kRestartSignal = SIGUSR1;

private:
    static constexpr int kSignals[4] = {SIGINT, SIGTERM, SIGHUP, kRestartSignal};

    UtilsLib::UniqueFd m_read;
    UtilsLib::UniqueFd m_write;
    struct sigaction m_previous[4]{};
};
