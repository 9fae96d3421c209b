#include "stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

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

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = stopSignalSet();
    if (int error = pthread_sigmask(SIG_BLOCK, &set, &mPrevious); error != 0)
        throw std::runtime_error(std::string("cannot block the stop signals: ") + std::strerror(error));
    mFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (mFd < 0) {
        const int error = errno;
        pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
        throw std::runtime_error(std::string("cannot watch the stop signals: ") + std::strerror(error));
    }
}

StopSignals::~StopSignals() {
    close(mFd);
    // Signals that came while the program was already stopping are consumed, so that unblocking
    // them does not turn a clean exit into death by signal.
    const sigset_t set = stopSignalSet();
    const timespec now{};
    while (sigtimedwait(&set, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
}

bool StopSignals::received() {
    signalfd_siginfo info;
    while (read(mFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) mReceived = true;
    return mReceived;
}

}  // namespace morvane::host
