#pragma once
// The built morvane program as a child whose standard output and error are descriptors of the test's own
// (the ends of real pipes, often), and what the stop and closed-stream tests need around it: full and
// closed pipes, the moment the program has blocked its stop signals, a seed a run can be given back.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/program_support.h"

namespace morvane::testing {

// A descriptor closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : mFd(fd) {}
    Fd(Fd&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            mFd = other.mFd;
            other.mFd = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return mFd; }
    void reset() {
        if (mFd >= 0) close(mFd);
        mFd = -1;
    }

private:
    int mFd = -1;
};

struct Pipe {
    Fd read, write;
};

// Close-on-exec, so that no other child keeps an end open.
inline Pipe makePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {Fd(ends[0]), Fd(ends[1])};
}

// Fills the pipe to the last byte, so that the next write to it waits for a reader.
inline void fill(const Pipe& pipe) {
    const int fd = pipe.write.get();
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string page(4096, '.');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    while (write(fd, page.data(), 1) > 0) {
    }
    // The child shares this open file: it must find the pipe blocking, as a shell would hand it over.
    fcntl(fd, F_SETFL, flags);
}

// Everything the pipe holds now, without waiting.
inline std::string drain(const Pipe& pipe) {
    const int fd = pipe.read.get();
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    fcntl(fd, F_SETFL, flags);
    return text;
}

inline Fd openForWriting(const fs::path& path) {
    return Fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

// The child's standard output and error; -1: /dev/null.
struct Streams {
    int out = -1;
    int err = -1;
};

// A running program; killed and reaped if the test leaves it running.
class SpawnedProgram {
public:
    // A file-size limit is set in the child with SIGXFSZ at its default, as `ulimit -f` does.
    SpawnedProgram(const std::vector<std::string>& args, Streams streams, const Env& envChanges = {},
                   std::optional<rlim_t> fileSizeLimit = std::nullopt) {
        ExecArguments exec(kProgram, args, envChanges);

        const bool limited = fileSizeLimit.has_value();
        const rlimit limit{fileSizeLimit.value_or(0), fileSizeLimit.value_or(0)};
        mPid = fork();
        if (mPid < 0) {
            ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
            return;
        }
        if (mPid > 0) return;
        // The child: async-signal-safe calls only. A signal ignored or blocked in the test would stay so
        // across exec; the program is to start from the defaults, as under a shell.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int signal : {SIGPIPE, SIGXFSZ, SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, STDIN_FILENO) < 0 ||
            dup2(streams.out >= 0 ? streams.out : null, STDOUT_FILENO) < 0 ||
            dup2(streams.err >= 0 ? streams.err : null, STDERR_FILENO) < 0)
            _exit(127);
        if (limited && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        execve(kProgram.c_str(), exec.argv(), exec.envp());
        _exit(127);
    }
    ~SpawnedProgram() {
        if (mPid > 0 && !mExit) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    pid_t pid() const { return mPid; }
    bool running() { return mPid > 0 && !reap(WNOHANG); }
    // Until it has ended, a signal to a process already gone but not yet reaped changes nothing.
    void sendSignal(int signal) {
        if (mPid > 0 && !mExit) kill(mPid, signal);
    }

    // Its exit status; one still running after the limit is killed and fails the test.
    Exit wait(std::chrono::milliseconds limit = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (mPid > 0 && !reap(WNOHANG)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "still running after " << limit.count() << " ms; killed";
                kill(mPid, SIGKILL);
                reap(0);
                return Exit{};
            }
            std::this_thread::sleep_for(5ms);
        }
        return mExit.value_or(Exit{});
    }

    // The line of /proc/PID/status that starts with that key, or "" once it has ended.
    std::string status(const std::string& key) const {
        std::ifstream in("/proc/" + std::to_string(mPid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(key)) return line.substr(key.size());
        return "";
    }

    // Waits until its first act has blocked SIGTERM; false if it ended or never did.
    bool waitUntilStopSignalsBlocked() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            const std::string blocked = status("SigBlk:");
            if (!blocked.empty() && (std::stoull(blocked, nullptr, 16) >> (SIGTERM - 1) & 1)) return true;
        }
        return false;
    }

    // Waits until it is blocked writing to that descriptor (an x86-64 or AArch64 system call number).
    bool waitUntilWritingTo(int fd) {
#if defined(__x86_64__)
        const std::string writing = "1 0x" + std::to_string(fd) + " ";
#else
        const std::string writing = "64 0x" + std::to_string(fd) + " ";
#endif
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            if (readFile("/proc/" + std::to_string(mPid) + "/syscall").starts_with(writing)) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

private:
    bool reap(int flags) { return reapChild(mPid, mExit, flags); }

    pid_t mPid = -1;
    std::optional<Exit> mExit;
};

// Servers of their own for runs side by side, started together: each takes a while to come up.
inline std::vector<std::unique_ptr<Xvfb>> startXvfbs(const fs::path& binary, int count) {
    std::vector<std::future<std::unique_ptr<Xvfb>>> starting;
    for (int i = 0; i < count; ++i)
        starting.push_back(std::async(std::launch::async, [&binary] { return std::make_unique<Xvfb>(binary); }));
    std::vector<std::unique_ptr<Xvfb>> servers;
    for (auto& server : starting) servers.push_back(server.get());
    return servers;
}

// Waits until the top left corner of the server's screen shows the scene (a new window's place there).
inline bool waitUntilSceneShown(SpawnedProgram& program, const Xvfb& xvfb, int width, int height) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (program.running() && std::chrono::steady_clock::now() < deadline) {
        if (showsScene(xvfb.screenshot(0, 0, width, height))) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A randomized test's seed: MORVANE_TEST_SEED if set (to replay a failure), otherwise a fresh one. Either
// way it is said in every failure, with how to pass it back.
inline unsigned testSeed() {
    if (const char* given = std::getenv("MORVANE_TEST_SEED"); given && *given)
        return static_cast<unsigned>(std::stoul(given));
    return std::random_device{}();
}

inline std::string replayHint(unsigned seed) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return "seed " + std::to_string(seed) + "; replay with MORVANE_TEST_SEED=" + std::to_string(seed) +
           " and --gtest_filter=" + test->test_suite_name() + "." + test->name();
}

}  // namespace morvane::testing
