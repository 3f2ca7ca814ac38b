#pragma once

#include <functional>

#include "reception/worker_control.h"

// The tick worker: every 10 ms, while no stop was requested, calls the tick delivery and waits
// for it to return. The delivery runs the tick work on the window (or main) thread and returns
// only when that work is done, so ticks never pile up; the period is 10 ms plus the work.
class CTicker : public CWorkerControl {
public:
    using Tick = std::function<void()>;

    // Pause between two passes of the tick thread.
    static constexpr int kIntervalMs = 10;

    CTicker() = default;
    ~CTicker() override;  // stops the thread if it still runs

    // StartTicker: unless a thread runs already, starts the tick thread. False when a thread
    // runs or none could be made.
    bool Start(Tick tick, Notify on_stopped);
    // StopTicker: run := 0 and waits until the thread has ended.
    void Stop();

private:
    void TickLoop();

    Tick m_tick;
};
