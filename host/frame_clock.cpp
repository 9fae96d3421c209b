/*
 * Paces frames at a fixed positive interval: the first is due at start, and each run moves the due
 * time one interval on.
 */
#include "frame_clock.h"

#include <stdexcept>

namespace morvane::host {

FrameClock::FrameClock(std::chrono::duration<double> interval, Clock::time_point start)
    : mInterval(std::chrono::duration_cast<Clock::duration>(interval)), mNextFrame(start) {
    if (!(mInterval > Clock::duration::zero()))
        throw std::invalid_argument("a frame interval must be positive");
}

FrameClock::Clock::duration FrameClock::untilDue(Clock::time_point now) const {
    return isDue(now) ? Clock::duration::zero() : mNextFrame - now;
}

// Interval 16, due at 100: a run at 105 makes 116 due; a run at 130 makes 146 due, since 116 is
// already past.
void FrameClock::frameRun(Clock::time_point now) {
    mNextFrame += mInterval;
    if (mNextFrame <= now) mNextFrame = now + mInterval;
}

}  // namespace morvane::host
