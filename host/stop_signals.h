#pragma once

#include <csignal>

namespace morvane::host {

// SIGTERM, SIGINT and SIGHUP arrive as readable data on a file descriptor (signalfd), so a run loop can
// wait for them together with X events and never miss one between a check and a wait.
// Make it first thing in main: the signals are blocked in the calling thread, and every thread started
// later (the GL driver's among them) inherits that, so none of them takes the signal instead.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop signal is pending.
    int fd() const { return mFd; }
    // Whether a stop signal has arrived (now or before); does not block.
    bool received();

private:
    sigset_t mPrevious{};
    int mFd = -1;
    bool mReceived = false;
};

}  // namespace morvane::host
