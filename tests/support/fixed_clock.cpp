#include "support/fixed_clock.h"

#include <atomic>
#include <stdexcept>

namespace {

std::atomic<bool> fixed{false};
std::atomic<std::time_t> fixedNow{0};

std::time_t realNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

}  // namespace

// Replaces the C library's time() in the programs that link this file: the executable's own
// definition takes precedence over the shared library's.
extern "C" std::time_t time(std::time_t* out) noexcept {
    const std::time_t now = fixed ? fixedNow.load() : realNow();
    if (out) *out = now;
    return now;
}

namespace morvane::testing {

FixedClock::FixedClock(std::time_t now) {
    set(now);
    fixed = true;
}

FixedClock::~FixedClock() { fixed = false; }

void FixedClock::set(std::time_t now) { fixedNow = now; }

void FixedClock::advanceToSecond(int second) {
    if (second < 0 || second > 59) throw std::invalid_argument("a second from 0 to 59");
    std::time_t next = fixedNow + 1;
    while (local(next).tm_sec != second) ++next;
    set(next);
}

std::tm FixedClock::local(std::time_t when) {
    std::tm broken{};
    localtime_r(&when, &broken);
    return broken;
}

}  // namespace morvane::testing
