#pragma once

#include <functional>
#include <mutex>
#include <thread>

// The control block that the receive and tick workers share in form: a run flag (1 while the
// thread shall keep looping) and a command (0 work, 1 stop requested, 2 stop acknowledged),
// each read and written under the block's own lock, one field at a time. The thread object
// itself belongs to the controlling (window or main) thread.
class CWorkerControl {
public:
    static constexpr int kWork = 0;
    static constexpr int kStopRequested = 1;
    static constexpr int kStopAcknowledged = 2;

    // Called by a worker once, when it has seen the stop request (the "worker stopped"
    // message). It must not block for long: it is a queued call into the controlling thread.
    using Notify = std::function<void()>;

    CWorkerControl() = default;
    virtual ~CWorkerControl() = default;
    CWorkerControl(const CWorkerControl&) = delete;
    CWorkerControl& operator=(const CWorkerControl&) = delete;

    int GetRun() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_run;
    }
    void SetRun(int run) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_run = run;
    }
    int GetCommand() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_command;
    }
    void SetCommand(int command) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_command = command;
    }

    // A thread is running (started and not yet stopped). Controlling thread only.
    bool HasThread() const { return m_thread.joinable(); }

    // Asks a working worker to stop: command 0 := 1 (a worker asked before is left alone).
    // Returns at once; the worker acknowledges through
    // its Notify. A worker without a thread (never started, or its thread could not be made)
    // acknowledges here at once, so that the stop handshake always completes.
    void RequestStop();

protected:
    // run := 1, command := 0, then starts `loop` on a new thread. False (and run 0) when a
    // thread runs already or none could be made.
    bool StartThread(Notify on_stopped, std::function<void()> loop);
    // run := 0, then waits without a time limit until the thread has ended.
    void StopThread();
    // Called right after run or command was changed by the controlling thread, so that a
    // worker that waits for something else can look at them at once. Default: nothing.
    virtual void WakeWorker() {}
    // One pass of the command check: with command 1 calls Notify, then command := 2.
    // Returns the command that was read.
    int CheckCommand();

private:
    mutable std::mutex m_lock;
    int m_run = 0;
    int m_command = kWork;
    std::thread m_thread;
    Notify m_on_stopped;
};
