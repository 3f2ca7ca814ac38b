/*
 * Keeps two caller-supplied callables as the time sources and derives the date text from Now(), so
 * a substituted clock changes it too.
 */
#include "storage/log_clock.h"

#include <utility>

#include "utility/process_util.h"
#include "utility/string_util.h"

LogClock::LogClock(std::function<std::time_t()> now, std::function<uint32_t()> tick)
    : m_now(std::move(now)), m_tick(std::move(tick)) {}

const LogClock& LogClock::System() {
    // Initialised once, on the first call, even when several threads race to it.
    static const LogClock clock([] { return std::time(nullptr); },
                                [] { return UtilsLib::GetTickCount(); });
    return clock;
}

std::string LogClock::DateText() const { return UtilsLib::CStringUtil::GetDateText(Now()); }
