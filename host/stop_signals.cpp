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

namespace morvane::host {

namespace {

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void closeIfOpen(int fd) {
    if (fd >= 0) close(fd);
}

// Waits for fd to become readable, up to timeout (none: forever); false when the time ran out.
bool waitReadable(int fd, std::chrono::milliseconds timeout) {
    const bool forever = timeout < std::chrono::milliseconds::zero();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int left = -1;
        if (!forever) {
            const auto remaining =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            left = static_cast<int>(std::max<std::int64_t>(remaining.count(), 0));
        }
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, left);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

void notify(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(eventFd, &one, sizeof one);
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = stopSignalSet();
    if (int error = pthread_sigmask(SIG_BLOCK, &set, &mPrevious); error != 0)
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
        pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
        throw std::runtime_error("cannot watch the stop signals: " + failure);
    }
}

StopSignals::~StopSignals() {
    notify(mDone);
    mWatchdog.join();
    close(mSignals);
    close(mNotice);
    close(mDone);
    // Signals that came while the program was already stopping are consumed, so that unblocking
    // them does not turn a clean exit into death by signal.
    const sigset_t set = stopSignalSet();
    const timespec now{};
    while (sigtimedwait(&set, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
}

void StopSignals::busyWith(std::string what, std::function<void()> undo) {
    std::lock_guard lock(mBusyMutex);
    mBusyWith = std::move(what);
    mUndo = std::move(undo);
}

void StopSignals::watch() {
    pollfd watched[] = {{mSignals, POLLIN, 0}, {mDone, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;  // cannot happen with valid descriptors; the run loop's own checks still stop it
        }
        if (watched[1].revents) return;
        signalfd_siginfo info;
        if (watched[0].revents && read(mSignals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) break;
    }
    mReceived = true;
    notify(mNotice);
    if (waitReadable(mDone, kGracePeriod)) return;

    // The main thread goes on meanwhile: what it holds is read under the lock, and it cannot change
    // what is being undone until the process has ended.
    std::lock_guard lock(mBusyMutex);
    if (mUndo) mUndo();
    char message[512];
    const int length = std::snprintf(message, sizeof message,
                                     "morvane: still busy %.1f s after the stop signal (%s); ended without "
                                     "cleaning up\n",
                                     static_cast<double>(kGracePeriod.count()) / 1000, mBusyWith.c_str());
    [[maybe_unused]] auto written =
        write(STDERR_FILENO, message, std::min(static_cast<std::size_t>(length), sizeof message - 1));
    _exit(1);
}

}  // namespace morvane::host
