#pragma once

#include <signal.h>

#include "utility/unique_fd.h"

// Turns the stop requests SIGINT, SIGTERM and SIGHUP into a descriptor that an event loop can
// wait on (a self-pipe): while the object lives, their handlers write one byte into a pipe and
// do nothing else; the handlers that were there before come back when it goes. At most one
// object at a time in a process, since the handlers know one pipe. Qt-free: the monitor
// without a window polls GetHandle(), the window wraps it in a socket notifier.
class CStopSignals {
public:
    // Makes the pipe (close-on-exec, non-blocking) and installs the handlers. When no pipe can
    // be made, installs nothing: the signals keep their previous handling and GetHandle() is -1.
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // The pipe's read end, readable once a stop signal came; -1 without a pipe. Owned here.
    int GetHandle() const { return m_read.Get(); }
    // Empties the pipe without waiting; true when a signal had come since the last call.
    bool Take();

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

    UtilsLib::UniqueFd m_read;
    UtilsLib::UniqueFd m_write;
    struct sigaction m_previous[3]{};
};
