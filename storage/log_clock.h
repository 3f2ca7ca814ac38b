#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

// The one place where the log writer reads the time. Log file names use the local calendar
// day of Now(), retention compares file times with Now(), and the flush and retention
// schedule runs on Tick(). Tests build a clock over their own variables to cross midnight, a
// 10 MiB split or a 24-hour retention pass at once.
class LogClock {
public:
    // Readings from two callables: seconds since 1970-01-01 UTC, and a millisecond tick that
    // wraps like UtilsLib::GetTickCount (compare readings only by unsigned difference).
    LogClock(std::function<std::time_t()> now, std::function<uint32_t()> tick);

    // time(nullptr) and UtilsLib::GetTickCount(). Lives for the whole process.
    static const LogClock& System();

    std::time_t Now() const { return m_now(); }
    uint32_t Tick() const { return m_tick(); }
    // The local calendar date of Now() as "%d%02d%02d" (20240307).
    std::string DateText() const;

private:
    std::function<std::time_t()> m_now;
    std::function<uint32_t()> m_tick;
};
