#include "stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "options.h"

namespace morvane::host {

namespace {

bool isStopSignal(int signal) { return signal == SIGTERM || signal == SIGINT || signal == SIGHUP; }

// The stop signals, and SIGCONT: blocked, it still continues a stopped process, and the watchdog reads it.
sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCONT}) sigaddset(&set, signal);
    return set;
}

struct SignalsRead {
    bool stop = false;
    bool continued = false;
};

// Reads every signal the signalfd holds; does not block.
SignalsRead readSignals(int signalFd) {
    SignalsRead found;
    signalfd_siginfo info;
    while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (isStopSignal(static_cast<int>(info.ssi_signo))) found.stop = true;
        if (info.ssi_signo == SIGCONT) found.continued = true;
    }
    return found;
}

void closeIfOpen(int fd) {
    if (fd >= 0) close(fd);
}

void notify(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(eventFd, &one, sizeof one);
}

}  // namespace

void StopSignals::blockEarly() {
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals() {
    // Again, for whoever makes one without blockEarly(): harmless when they are blocked already.
    const sigset_t set = watchedSignals();
    if (int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
        throw std::runtime_error(std::string("cannot block the stop signals: ") + std::strerror(error));
    mSignals = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    mNotice = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    mDone = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::string failure;
    if (mSignals < 0 || mNotice < 0 || mDone < 0) {
        failure = std::strerror(errno);
    } else {
        try {
            mWatchdog = std::thread([this] { watch(); });
        } catch (const std::system_error& error) {
            failure = error.what();
        }
    }
    if (!failure.empty()) {
        closeIfOpen(mSignals);
        closeIfOpen(mNotice);
        closeIfOpen(mDone);
        throw std::runtime_error("cannot watch the stop signals: " + failure);
    }
}

// The signals stay blocked: unblocking them would let one that came during the clean stop, or one still
// to come while the last line is written, end the process by the signal.
StopSignals::~StopSignals() {
    notify(mDone);
    mWatchdog.join();
    close(mSignals);
    close(mNotice);
    close(mDone);
}

void StopSignals::busyWith(std::string what, std::function<void()> undo) {
    std::string shown = printable(what);
    std::lock_guard lock(mBusyMutex);
    mBusyWith = std::move(shown);
    mUndo = std::move(undo);
}

void StopSignals::watch() {
    using Clock = std::chrono::steady_clock;
    pollfd watched[] = {{mSignals, POLLIN, 0}, {mDone, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;  // cannot happen with valid descriptors; the run loop's own checks still stop it
        }
        if (watched[1].revents) return;
        if (readSignals(mSignals).stop) break;
    }
    mReceived = true;
    notify(mNotice);

    // A stopped process cannot stop itself: the grace period counts from the last time it was continued.
    auto deadline = Clock::now() + kGracePeriod;
    for (;;) {
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int left = static_cast<int>(std::max<std::int64_t>(remaining.count(), 0));
        if (poll(watched, 2, left) < 0 && errno != EINTR) return;
        if (watched[1].revents) return;
        // Read after the time ran out too: a continued process may find its deadline passed before it
        // sees the SIGCONT that continued it.
        if (readSignals(mSignals).continued) {
            deadline = Clock::now() + kGracePeriod;
            continue;
        }
        if (Clock::now() >= deadline) break;
    }

    // The main thread goes on meanwhile: what it holds is read under the lock, and it cannot change
    // what is being undone until the process has ended.
    std::lock_guard lock(mBusyMutex);
    if (mUndo) mUndo();
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(kGracePeriod.count()) / 1000);
    const std::string message = std::string("morvane: still busy ") + seconds + " s after the stop signal (" +
                                mBusyWith + "); ended without cleaning up\n";
    // Standard error may be the very pipe the main thread is stuck on: the line is written only if it
    // can be, lest the watchdog get stuck too.
    pollfd error{STDERR_FILENO, POLLOUT, 0};
    if (poll(&error, 1, 100) == 1 && (error.revents & POLLOUT)) {
        [[maybe_unused]] auto written = write(STDERR_FILENO, message.data(), message.size());
    }
    _exit(1);
}

}  // namespace morvane::host
