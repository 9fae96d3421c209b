#pragma once
// The built morvane program run as a child process, and a real Xvfb server for the window modes.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cinder/Surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace morvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

inline const fs::path kProgram = MORVANE_BINARY_DIR "/morvane";
// Generous: an ASan build on a busy machine starts slowly; a healthy run takes a second or two.
constexpr auto kPatience = 30s;

// A folder of its own for each test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("morvane-") + test->test_suite_name() + "-" + test->name() + "-" +
                           std::to_string(getpid());
        for (char& c : name)
            if (c == '/') c = '_';
        mPath = fs::temp_directory_path() / name;
        fs::remove_all(mPath);
        fs::create_directories(mPath);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    const fs::path& path() const { return mPath; }

private:
    fs::path mPath;
};

// An X id as the program writes it in its lines.
inline std::string hexId(unsigned long id) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Exit {
    int code = -1;    // the exit status, or -1 when it did not exit by itself
    int signal = 0;   // the signal that ended it, if any
    std::string out, err;
};

// The program's arguments and environment as exec takes them. Nothing of the test's own surroundings
// leaks in unless a test says so.
class ExecArguments {
public:
    ExecArguments(const fs::path& program, const std::vector<std::string>& args, const Env& envChanges) {
        Env changes{{"XSCREENSAVER_WINDOW", std::nullopt}};
        for (const auto& [key, value] : envChanges) changes[key] = value;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (changes.contains(key)) continue;
            // A sanitized build's leak checker lists the driver suppressions it used on stderr, which
            // would spoil the one-line messages under test.
            if (key == "LSAN_OPTIONS") entry += ":print_suppressions=0";
            mEnv.push_back(entry);
        }
        for (const auto& [key, value] : changes)
            if (value) mEnv.push_back(key + "=" + *value);
        mArgs.push_back(program.string());
        mArgs.insert(mArgs.end(), args.begin(), args.end());
        for (auto& a : mArgs) mArgv.push_back(a.data());
        mArgv.push_back(nullptr);
        for (auto& e : mEnv) mEnvp.push_back(e.data());
        mEnvp.push_back(nullptr);
    }
    ExecArguments(const ExecArguments&) = delete;
    ExecArguments& operator=(const ExecArguments&) = delete;

    char** argv() { return mArgv.data(); }
    char** envp() { return mEnvp.data(); }

private:
    std::vector<std::string> mArgs, mEnv;
    std::vector<char*> mArgv, mEnvp;
};

// Whether the child has ended (waiting as flags say), keeping how in exit; once known, it stays so.
inline bool reapChild(pid_t pid, std::optional<Exit>& exit, int flags) {
    if (exit) return true;
    int status = 0;
    if (waitpid(pid, &status, flags) != pid) return false;
    Exit ended;
    if (WIFEXITED(status)) ended.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    exit = ended;
    return true;
}

// Runs in the child between fork and exec, e.g. to set a resource limit: async-signal-safe calls only.
using BeforeExec = void (*)();

// A running program with its output going to files in the scratch folder.
class Child {
public:
    Child(const fs::path& program, const std::vector<std::string>& args, const Env& envChanges,
          const fs::path& scratch, BeforeExec beforeExec = nullptr)
        : mOut(scratch / "stdout.txt"), mErr(scratch / "stderr.txt") {
        ExecArguments exec(program, args, envChanges);
        char** argv = exec.argv();
        char** envp = exec.envp();

        if (beforeExec) {
            spawnWith(beforeExec, program, argv, envp);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, mErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            mPid = -1;
            ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
        }
    }
    ~Child() {
        if (mPid > 0 && !mExit) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() { return mPid > 0 && !reap(WNOHANG); }
    void sendSignal(int signal) { kill(mPid, signal); }

    // Waits for it to end by itself; one that is still running after the limit is killed and fails the test.
    Exit wait(std::chrono::milliseconds limit = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (mPid > 0 && !reap(WNOHANG)) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "still running after " << limit.count() << " ms; killed";
                kill(mPid, SIGKILL);
                reap(0);
                Exit killed;
                killed.out = readFile(mOut);
                killed.err = readFile(mErr);
                return killed;
            }
            std::this_thread::sleep_for(10ms);
        }
        Exit exit = mExit.value_or(Exit{});
        exit.out = readFile(mOut);
        exit.err = readFile(mErr);
        return exit;
    }

    std::string errSoFar() const { return readFile(mErr); }

private:
    // posix_spawn has no hook of its own: the same file set-up by hand, then the hook.
    void spawnWith(BeforeExec beforeExec, const fs::path& program, char** argv, char** envp) {
        mPid = fork();
        if (mPid < 0) {
            ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
            return;
        }
        if (mPid > 0) return;
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(mErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(err, STDERR_FILENO) < 0)
            _exit(127);
        for (const int fd : {in, out, err})
            if (fd > STDERR_FILENO) close(fd);
        beforeExec();
        execve(program.c_str(), argv, envp);
        _exit(127);
    }

    bool reap(int flags) { return reapChild(mPid, mExit, flags); }

    fs::path mOut, mErr;
    pid_t mPid = -1;
    std::optional<Exit> mExit;
};

inline Exit runMorvane(const std::vector<std::string>& args, const Env& env, const fs::path& scratch,
                const fs::path& program = kProgram) {
    Child child(program, args, env, scratch);
    return child.wait();
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What a picture of the scene has: a mostly white background with boxes of several shades on it, and
// no pure black (what an X window shows where nothing was drawn). A blank, black or single-colour picture,
// or one drawn before its window grew, has none of that.
struct PictureTraits {
    double whiteShare = 0;
    double blackShare = 0;
    std::size_t colours = 0;
};

inline PictureTraits traitsOf(const cinder::Surface8u& picture) {
    std::set<std::uint32_t> colours;
    std::size_t white = 0, black = 0;
    for (int y = 0; y < picture.getHeight(); ++y) {
        for (int x = 0; x < picture.getWidth(); ++x) {
            const std::uint8_t* p = picture.getPixel(x, y);
            if (p[0] >= 235 && p[1] >= 235 && p[2] >= 235) ++white;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) ++black;
            colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
    }
    const double pixels = double(picture.getWidth()) * picture.getHeight();
    return {double(white) / pixels, double(black) / pixels, colours.size()};
}

inline bool showsScene(const cinder::Surface8u& picture) {
    const PictureTraits traits = traitsOf(picture);
    return traits.whiteShare > 0.3 && traits.whiteShare < 0.999 && traits.blackShare < 0.01 && traits.colours >= 8;
}

inline std::string describe(const cinder::Surface8u& picture) {
    const PictureTraits traits = traitsOf(picture);
    return std::to_string(picture.getWidth()) + "x" + std::to_string(picture.getHeight()) + ", " +
           std::to_string(int(traits.whiteShare * 100)) + "% white, " + std::to_string(int(traits.blackShare * 100)) +
           "% black, " + std::to_string(traits.colours) + " colours";
}


// ---------------------------------------------------------------------------------------------------
// Window modes on Xvfb

inline std::optional<fs::path> findXvfb() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / "Xvfb";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// One colour channel of an X pixel, scaled to 8 bits, whatever the screen's depth.
inline std::uint8_t channelOf(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

// A real X server on a free display with a small screen, and the test's own connection to it.
class Xvfb {
public:
    static constexpr int kWidth = 800, kHeight = 600;

    // `extraArgs` go to the server as they are, e.g. "+iglx".
    explicit Xvfb(const fs::path& binary, int depth = 24, const std::vector<std::string>& extraArgs = {}) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // The server says its display number on fd 3 once it is ready to take connections.
        const int writeEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        close(ends[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, writeEnd, 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x" + std::to_string(depth);
        std::vector<std::string> args{binary.string(), "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int error = posix_spawn(&mPid, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(writeEnd);
        if (error != 0) {
            close(ends[0]);
            throw std::runtime_error("cannot start Xvfb");
        }

        std::string number;
        pollfd readable{ends[0], POLLIN, 0};
        char c = 0;
        while (poll(&readable, 1, 20000) == 1 && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        close(ends[0]);
        // A server that fails to start is not left running, its socket with it.
        if (number.empty()) {
            endServer(SIGKILL);
            throw std::runtime_error("Xvfb did not say its display");
        }
        mNumber = number;
        mName = ":" + number;
        mDisplay = XOpenDisplay(mName.c_str());
        if (!mDisplay) {
            endServer(SIGKILL);
            throw std::runtime_error("cannot connect to Xvfb at " + mName);
        }
    }
    ~Xvfb() {
        if (mPid < 0) return;
        // A server a test stopped would never answer the goodbye, nor end.
        kill(mPid, SIGCONT);
        if (mDisplay) XCloseDisplay(mDisplay);
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
    }

    // Ends the server with that signal, as a crash or an administrator would; the test's own connection
    // is closed first, or its Xlib would end the test on finding it broken.
    void killServer(int signal) {
        if (mPid < 0) return;
        if (mDisplay) XCloseDisplay(mDisplay);
        mDisplay = nullptr;
        endServer(signal);
    }
    // Stops and continues the server (SIGSTOP, SIGCONT): its clients then wait on it.
    void pauseServer() { kill(mPid, SIGSTOP); }
    void resumeServer() { kill(mPid, SIGCONT); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& name() const { return mName; }
    Display* display() const { return mDisplay; }
    Window root() const { return DefaultRootWindow(mDisplay); }

    // What the screen shows in that rectangle, as RGB.
    cinder::Surface8u screenshot(int x, int y, int width, int height) const {
        XImage* image = XGetImage(mDisplay, root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        cinder::Surface8u picture(width, height, false);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                std::uint8_t* p = picture.getPixel(column, row);
                p[0] = channelOf(pixel, image->red_mask);
                p[1] = channelOf(pixel, image->green_mask);
                p[2] = channelOf(pixel, image->blue_mask);
            }
        }
        XDestroyImage(image);
        return picture;
    }

    // A plain black window of the test's own, mapped.
    Window makeWindow(int x, int y, int width, int height) const {
        const Window window = XCreateSimpleWindow(mDisplay, root(), x, y, static_cast<unsigned>(width),
                                                  static_cast<unsigned>(height), 0, 0, BlackPixel(mDisplay, 0));
        XMapWindow(mDisplay, window);
        XSync(mDisplay, False);
        return window;
    }

    // The top-level window with that title, or 0.
    Window findWindow(const std::string& title) const {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(mDisplay, root(), &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                if (XFetchName(mDisplay, children[i], &name) && name) {
                    if (title == name) found = children[i];
                    XFree(name);
                }
            }
            XFree(children);
        }
        return found;
    }

    // Where the server of that display number has its socket file.
    static fs::path socketPath(const std::string& number) { return "/tmp/.X11-unix/X" + number; }

private:
    void endServer(int signal) {
        kill(mPid, signal);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
        if (!mNumber.empty()) removeSocketLeftBehind(mNumber);
    }

    // A server ended by a signal it cannot catch leaves its socket file behind. It is removed while this
    // process holds the display's abstract address, which every server on Linux also listens on: no new
    // server can take the number meanwhile, and when one already has, the file is that server's own.
    static void removeSocketLeftBehind(const std::string& number) {
        const std::string path = socketPath(number).string();
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.data(), path.size());  // abstract: a NUL, then the path
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) unlink(path.c_str());
        close(fd);
    }

    pid_t mPid = -1;
    std::string mNumber;
    std::string mName;
    Display* mDisplay = nullptr;
};

class ProgramOnXvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto binary = findXvfb();
        if (!binary) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it); window modes untested";
        mXvfb = std::make_unique<Xvfb>(*binary);
    }

    Xvfb& xvfb() { return *mXvfb; }
    Env onXvfb(Env env = {}) {
        env["DISPLAY"] = mXvfb->name();
        return env;
    }

    // Waits until the rectangle of the screen shows the scene, while the program keeps running.
    void expectSceneShown(Child& child, int x, int y, int width, int height) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        cinder::Surface8u picture;
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(child.running()) << "ended early: " << child.errSoFar();
            picture = xvfb().screenshot(x, y, width, height);
            if (showsScene(picture)) return;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the screen never showed the scene; last: " << describe(picture);
    }

    void expectCleanStop(Child& child, int signal) {
        child.sendSignal(signal);
        const Exit exit = child.wait();
        EXPECT_EQ(exit.signal, 0);
        EXPECT_EQ(exit.code, 0) << exit.err;
        EXPECT_EQ(exit.err, "");
    }

    ScratchDir mScratch;
    std::unique_ptr<Xvfb> mXvfb;
};


}  // namespace morvane::testing
