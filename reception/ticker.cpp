/*
 * Runs a stored callback on a worker thread at intervals; the callback is set before the thread
 * starts, and the destructor joins that thread first.
 */
#include "reception/ticker.h"

#include <chrono>
#include <thread>

CTicker::~CTicker() { Stop(); }

bool CTicker::Start(Tick tick, Notify on_stopped) {
    if (HasThread()) return false;
    m_tick = std::move(tick);
    return StartThread(std::move(on_stopped), [this] { TickLoop(); });
}

void CTicker::Stop() { StopThread(); }

void CTicker::TickLoop() {
    while (GetRun() != 0) {
        if (CheckCommand() == kWork && m_tick) m_tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(kIntervalMs));
    }
}
