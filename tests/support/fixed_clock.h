#pragma once

#include <ctime>

namespace morvane::testing {

// Holds the calendar time that time() returns, for the whole test program, while it lives: the
// application samples the local time with time() and localtime_r(), and a test that wants the panels
// at a given second fixes the clock instead. Only programs that use this class link the replacement
// time(); everywhere else, and after the object goes, time() reads the real clock.
class FixedClock {
public:
    explicit FixedClock(std::time_t now);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void set(std::time_t now);
    // Moves the clock on to the next calendar time whose local seconds are `second` (0 to 59).
    void advanceToSecond(int second);

    // The local broken-down time of a calendar time.
    static std::tm local(std::time_t when);
};

}  // namespace morvane::testing
