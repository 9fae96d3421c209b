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
// when the main thread is stuck instead (on a stopped X server, in a wedged driver, on a full pipe), the
// watchdog ends the process itself once the grace period has passed, with one line and exit status 1.
// Time the process spends stopped (SIGSTOP, SIGTSTP) does not count: the grace period starts anew when it
// is continued. Further stop signals change nothing.
// Call blockEarly() as the first act of main, so that every thread started later (the GL driver's among
// them) inherits the mask and none of them takes a signal instead; make this object soon after, and keep
// it until the last line is written. The signals stay blocked until the process ends: one that comes
// after the watchdog has stood down is simply never delivered.
class StopSignals {
public:
    // Blocks the stop signals (and SIGCONT, which still continues the process, so that the watchdog can
    // read it) in the calling thread.
    static void blockEarly();

#if defined(__SANITIZE_ADDRESS__)
    // A sanitized build starts and stops several times slower, and a busy test machine slower still: a
    // start-up under way when the signal comes must still end in a clean stop there.
    static constexpr std::chrono::milliseconds kGracePeriod{6000};
#else
    static constexpr std::chrono::milliseconds kGracePeriod{1500};
#endif

    StopSignals();
    // The end of the clean stop: the watchdog stands down. The signals stay blocked.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop signal has arrived, and from then on.
    int fd() const { return mNotice; }
    // Whether a stop signal has arrived (now or before); does not block.
    bool received() const { return mReceived.load(); }

    // What the main thread is busy with, for the line of a forced stop ("writing the snapshot x.png"),
    // and what a forced stop must undo before the process ends (a temporary file to remove), if
    // anything. Holds until the next call. Thread-safe; the description is escaped (see printable()).
    void busyWith(std::string what, std::function<void()> undo = nullptr);

private:
    void watch();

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
