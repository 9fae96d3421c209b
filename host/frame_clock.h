#pragma once

#include <chrono>

namespace morvane::host {

// Paces frames on the steady clock at a fixed interval. A frame that runs a little late keeps the
// cadence (the next one comes sooner); after a stall of more than one interval the cadence starts
// again from then, rather than rushing through the missed frames.
class FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    // The first frame is due at start.
    FrameClock(std::chrono::duration<double> interval, Clock::time_point start);

    Clock::duration interval() const { return mInterval; }
    bool isDue(Clock::time_point now) const { return now >= mNextFrame; }
    // How long until the next frame is due; zero when it is due already.
    Clock::duration untilDue(Clock::time_point now) const;
    // A frame has been run at now: schedules the next one.
    void frameRun(Clock::time_point now);

private:
    Clock::duration mInterval;
    Clock::time_point mNextFrame;
};

}  // namespace morvane::host
