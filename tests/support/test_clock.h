#pragma once

#include <cstdint>
#include <ctime>

#include "storage/log_clock.h"
#include "tests/support/local_time.h"

// A clock for tests: the date and tick are plain fields that the test moves.
struct TestClock {
    TestClock() = default;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    std::time_t now = 0;
    uint32_t tick = 0;
    LogClock clock{[this] { return now; }, [this] { return tick; }};

    // Local time of the given day and time of day (what the file names are made of).
    static std::time_t Local(int year, int month, int day, int hour = 12, int minute = 0,
                             int second = 0) {
        return testsupport::LocalTime(year, month, day, hour, minute, second);
    }
};
