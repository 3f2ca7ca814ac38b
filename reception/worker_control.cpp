#include "reception/worker_control.h"

#include "utility/thread_start.h"

bool CWorkerControl::StartThread(Notify on_stopped, std::function<void()> loop) {
    if (m_thread.joinable()) return false;
    SetRun(1);
    SetCommand(kWork);
    m_on_stopped = std::move(on_stopped);
    if (!UtilsLib::StartThread(m_thread, std::move(loop))) {
        SetRun(0);
        return false;
    }
    return true;
}

void CWorkerControl::StopThread() {
    if (!m_thread.joinable()) return;
    SetRun(0);
    WakeWorker();
    m_thread.join();
}

void CWorkerControl::RequestStop() {
    if (m_thread.joinable()) {
        // Only a working worker is asked: asking one that has acknowledged already would make
        // it acknowledge twice, and two acknowledgements of one worker would let the
        // controlling thread wait for the other worker while that one still waits for it.
        if (GetCommand() == kWork) {
            SetCommand(kStopRequested);
            WakeWorker();
        }
        return;
    }
    if (GetCommand() == kStopAcknowledged) return;
    SetCommand(kStopAcknowledged);
    if (m_on_stopped) m_on_stopped();
}

int CWorkerControl::CheckCommand() {
    const int command = GetCommand();
    if (command == kStopRequested) {
        if (m_on_stopped) m_on_stopped();
        SetCommand(kStopAcknowledged);
    }
    return command;
}
