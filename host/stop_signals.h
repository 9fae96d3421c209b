#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace morvane::host {

// SIGTERM, SIGINT and SIGHUP are taken by a watchdog thread of this object's own, so that a stop request
// is honoured whatever the main thread is doing. The run loop learns of it through a file descriptor it
// can wait on together with X events (never missing one between a check and a wait) and stops cleanly;
// when the main thread is stuck instead (on a stopped X server, in a wedged driver), the watchdog ends
// the process itself once the grace period has passed, with one line and exit status 1.
// Make it first thing in main: the signals are blocked in the calling thread, and every thread started
// later (the GL driver's among them) inherits that, so none of them takes the signal instead.
class StopSignals {
public:
#if defined(__SANITIZE_ADDRESS__)
    // A sanitized build starts and stops several times slower, and a busy test machine slower still: a
    // start-up under way when the signal comes must still end in a clean stop there.
    static constexpr std::chrono::milliseconds kGracePeriod{6000};
#else
    static constexpr std::chrono::milliseconds kGracePeriod{1500};
#endif

    StopSignals();
    // The end of the clean stop: the watchdog stands down.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop signal has arrived, and from then on.
    int fd() const { return mNotice; }
    // Whether a stop signal has arrived (now or before); does not block.
    bool received() const { return mReceived.load(); }

    // What the main thread is busy with, for the line of a forced stop ("writing the snapshot x.png"),
    // and what a forced stop must undo before the process ends (a temporary file to remove), if
    // anything. Holds until the next call. Thread-safe.
    void busyWith(std::string what, std::function<void()> undo = nullptr);

private:
    void watch();

    sigset_t mPrevious{};
    int mSignals = -1;  // signalfd, read by the watchdog alone
    int mNotice = -1;   // eventfd: the watchdog tells the run loop
    int mDone = -1;     // eventfd: the clean stop tells the watchdog
    std::atomic<bool> mReceived{false};
    std::mutex mBusyMutex;
    std::string mBusyWith = "the X display or the GL driver does not answer";
    std::function<void()> mUndo;
    std::thread mWatchdog;
};

}  // namespace morvane::host
