// The built morvane program, run as a child process: headless snapshots, the window modes on a real
// Xvfb server (started by each test), stopping, and the one-line answers to bad requests.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cinder/Surface.h"
#include "png_file.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

const fs::path kProgram = MORVANE_BINARY_DIR "/morvane";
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

std::string readFile(const fs::path& path) {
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

// A running program with its output going to files in the scratch folder.
class Child {
public:
    Child(const fs::path& program, const std::vector<std::string>& args, const Env& envChanges,
          const fs::path& scratch)
        : mOut(scratch / "stdout.txt"), mErr(scratch / "stderr.txt") {
        // Nothing of the test's own surroundings leaks in unless a test says so.
        Env changes{{"XSCREENSAVER_WINDOW", std::nullopt}};
        for (const auto& [key, value] : envChanges) changes[key] = value;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (changes.contains(key)) continue;
            // A sanitized build's leak checker lists the driver suppressions it used on stderr, which
            // would spoil the one-line messages under test.
            if (key == "LSAN_OPTIONS") entry += ":print_suppressions=0";
            env.push_back(entry);
        }
        for (const auto& [key, value] : changes)
            if (value) env.push_back(key + "=" + *value);

        std::vector<std::string> argStrings{program.string()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, mErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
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
    bool reap(int flags) {
        if (mExit) return true;
        int status = 0;
        if (waitpid(mPid, &status, flags) != mPid) return false;
        Exit exit;
        if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
        mExit = exit;
        return true;
    }

    fs::path mOut, mErr;
    pid_t mPid = -1;
    std::optional<Exit> mExit;
};

Exit runMorvane(const std::vector<std::string>& args, const Env& env, const fs::path& scratch,
                const fs::path& program = kProgram) {
    Child child(program, args, env, scratch);
    return child.wait();
}

std::vector<std::string> linesOf(const std::string& text) {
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

PictureTraits traitsOf(const cinder::Surface8u& picture) {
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

bool showsScene(const cinder::Surface8u& picture) {
    const PictureTraits traits = traitsOf(picture);
    return traits.whiteShare > 0.3 && traits.whiteShare < 0.999 && traits.blackShare < 0.01 && traits.colours >= 8;
}

std::string describe(const cinder::Surface8u& picture) {
    const PictureTraits traits = traitsOf(picture);
    return std::to_string(picture.getWidth()) + "x" + std::to_string(picture.getHeight()) + ", " +
           std::to_string(int(traits.whiteShare * 100)) + "% white, " + std::to_string(int(traits.blackShare * 100)) +
           "% black, " + std::to_string(traits.colours) + " colours";
}

// ---------------------------------------------------------------------------------------------------
// Headless

TEST(ProgramTest, HeadlessSnapshotShowsTheSceneWhateverTheMode) {
    ScratchDir scratch;
    // The mode is drawn anew at each start: a few starts see a few of them.
    for (int run = 1; run <= 3; ++run) {
        const fs::path shot = scratch.path() / ("shot-" + std::to_string(run) + ".png");
        const Exit exit = runMorvane({"--headless", "--size", "240x180", "--frames", "45", "--snapshot", shot.string()},
                                     {}, scratch.path());
        ASSERT_EQ(exit.code, 0) << exit.err;
        EXPECT_EQ(exit.out, "morvane: wrote " + shot.string() + " (240x180)\n");
        EXPECT_EQ(exit.err, "");
        const cinder::Surface8u picture = morvane::host::readPng(shot);
        ASSERT_EQ(picture.getWidth(), 240);
        ASSERT_EQ(picture.getHeight(), 180);
        EXPECT_TRUE(showsScene(picture)) << describe(picture);
    }
}

TEST(ProgramTest, HeadlessViewsWriteOneSnapshotPerViewAtItsSize) {
    ScratchDir scratch;
    const fs::path shot = scratch.path() / "out" / "views.png";
    const Exit exit = runMorvane({"--headless", "--views", "320x240,160x120", "--frames", "30", "--snapshot",
                                  shot.string()},
                                 {}, scratch.path());
    ASSERT_EQ(exit.code, 0) << exit.err;
    const fs::path second = scratch.path() / "out" / "views-2.png";
    EXPECT_EQ(exit.out, "morvane: wrote " + shot.string() + " (320x240)\nmorvane: wrote " + second.string() +
                            " (160x120)\n");
    const std::tuple<fs::path, int, int> expected[] = {{shot, 320, 240}, {second, 160, 120}};
    for (const auto& [path, width, height] : expected) {
        const cinder::Surface8u picture = morvane::host::readPng(path);
        EXPECT_EQ(picture.getWidth(), width);
        EXPECT_EQ(picture.getHeight(), height);
        EXPECT_TRUE(showsScene(picture)) << path << ": " << describe(picture);
    }
}

// ---------------------------------------------------------------------------------------------------
// Bad requests and failures

struct RefusedRequest {
    std::vector<std::string> args;
    Env env;
    std::string said;  // part of the one line
};

TEST(ProgramTest, EachBadRequestGetsOneLineAndExitCode2) {
    const RefusedRequest cases[] = {
        {{"--bogus"}, {}, "unknown option \"--bogus\""},
        {{"--headless", "--size", "0x10"}, {}, "bad size \"0x10\""},
        {{"--headless", "--frames", "-1"}, {}, "bad frame count \"-1\""},
        {{"--window-id", "0xnope"}, {}, "bad window id \"0xnope\""},
        {{}, {{"XSCREENSAVER_WINDOW", "nope"}}, "bad window id \"nope\" in XSCREENSAVER_WINDOW"},
        {{"--window-id"}, {}, "--window-id needs a value"},
        {{}, {{"DISPLAY", std::nullopt}}, "no X display: DISPLAY is not set (use --headless to draw offscreen)"},
        {{"-root"}, {{"DISPLAY", ":4999"}}, "cannot open the X display \":4999\""},
    };
    ScratchDir scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const Exit exit = runMorvane(c.args, c.env, scratch.path());
        EXPECT_EQ(exit.code, 2);
        EXPECT_EQ(exit.out, "");
        const auto lines = linesOf(exit.err);
        ASSERT_EQ(lines.size(), 1u) << exit.err;
        EXPECT_TRUE(lines[0].starts_with("morvane: ")) << lines[0];
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
    }
}

TEST(ProgramTest, HelpListsTheOptionsAndExits0) {
    ScratchDir scratch;
    const Exit exit = runMorvane({"--help"}, {{"DISPLAY", std::nullopt}}, scratch.path());
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(exit.err, "");
    for (const char* option : {"--window", "--root", "--window-id", "--headless", "--size", "--frames", "--snapshot",
                               "--views"})
        EXPECT_NE(exit.out.find(option), std::string::npos) << option;
}

TEST(ProgramTest, MissingShaderIsNamedWithWhereItLookedAndExitCode1) {
    ScratchDir scratch;
    // A copy of the program with no resources beside it and none where an installation keeps them.
    const fs::path lonely = scratch.path() / "a" / "b" / "morvane";
    fs::create_directories(lonely.parent_path());
    fs::copy_file(kProgram, lonely);
    const Exit exit = runMorvane({"--headless", "--size", "64x48", "--frames", "2"}, {}, scratch.path(), lonely);
    EXPECT_EQ(exit.code, 1);
    const auto lines = linesOf(exit.err);
    ASSERT_EQ(lines.size(), 1u) << exit.err;
    EXPECT_TRUE(lines[0].starts_with("morvane: Failed to load resource: cube.vert (looked in ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(")")) << lines[0];
}

// ---------------------------------------------------------------------------------------------------
// Window modes on Xvfb

std::optional<fs::path> findXvfb() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / "Xvfb";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A real X server on a free display with a small screen, and the test's own connection to it.
class Xvfb {
public:
    static constexpr int kWidth = 800, kHeight = 600;

    explicit Xvfb(const fs::path& binary) {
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
        const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
        std::vector<std::string> args{binary.string(), "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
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
        if (number.empty()) throw std::runtime_error("Xvfb did not say its display");
        mName = ":" + number;
        mDisplay = XOpenDisplay(mName.c_str());
        if (!mDisplay) throw std::runtime_error("cannot connect to Xvfb at " + mName);
    }
    ~Xvfb() {
        if (mDisplay) XCloseDisplay(mDisplay);
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
    }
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
                p[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
                p[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
                p[2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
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

private:
    pid_t mPid = -1;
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

TEST_F(ProgramOnXvfbTest, OwnWindowShowsTheSceneAndSigtermStopsIt) {
    Child child(kProgram, {"--size", "320x240"}, onXvfb(), mScratch.path());
    // No window manager: the new window sits at the top left.
    expectSceneShown(child, 0, 0, 320, 240);
    EXPECT_NE(xvfb().findWindow("Morvane"), 0u);
    expectCleanStop(child, SIGTERM);
}

TEST_F(ProgramOnXvfbTest, ClosingOwnWindowStopsIt) {
    Child child(kProgram, {"-window", "-size", "200x150"}, onXvfb(), mScratch.path());
    expectSceneShown(child, 0, 0, 200, 150);
    Display* dpy = xvfb().display();
    const Window window = xvfb().findWindow("Morvane");
    ASSERT_NE(window, 0u);
    // What a window manager sends when the person closes the window.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &close);
    XSync(dpy, False);
    const Exit exit = child.wait();
    EXPECT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(exit.err, "");
}

TEST_F(ProgramOnXvfbTest, RootWindowShowsTheSceneAndSigintStopsIt) {
    Child child(kProgram, {"-root"}, onXvfb(), mScratch.path());
    expectSceneShown(child, 0, 0, Xvfb::kWidth, Xvfb::kHeight);
    expectCleanStop(child, SIGINT);
}

// The ways a window is handed over, each stopped by another signal.
struct GivenWindowCase {
    const char* name;
    const char* how;
    int stopSignal;
};

void PrintTo(const GivenWindowCase& c, std::ostream* out) { *out << c.how; }

class GivenWindowTest : public ProgramOnXvfbTest, public ::testing::WithParamInterface<GivenWindowCase> {};

TEST_P(GivenWindowTest, DrawsIntoTheWindowKeepsDrawingWhenResizedAndStopsOnTheSignal) {
    const Window window = xvfb().makeWindow(40, 30, 240, 180);
    char decimal[24], hex[24];
    std::snprintf(decimal, sizeof decimal, "%lu", window);
    std::snprintf(hex, sizeof hex, "0x%lx", window);
    const std::string how = GetParam().how;
    std::vector<std::string> args;
    Env env = onXvfb();
    if (how == "-window-id") args = {"-window-id", decimal};
    if (how == "--window-id") args = {"--window-id", hex};
    if (how == "XSCREENSAVER_WINDOW") env["XSCREENSAVER_WINDOW"] = hex;
    if (how == "--root and XSCREENSAVER_WINDOW") {
        args = {"--root"};
        env["XSCREENSAVER_WINDOW"] = hex;
    }
    Child child(kProgram, args, env, mScratch.path());
    expectSceneShown(child, 40, 30, 240, 180);

    // The picture stretches over the new size.
    XResizeWindow(xvfb().display(), window, 360, 270);
    XSync(xvfb().display(), False);
    expectSceneShown(child, 40, 30, 360, 270);
    expectCleanStop(child, GetParam().stopSignal);

    // The window is still the test's.
    XWindowAttributes attributes;
    EXPECT_NE(XGetWindowAttributes(xvfb().display(), window, &attributes), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, GivenWindowTest,
                         ::testing::Values(GivenWindowCase{"DecimalId", "-window-id", SIGTERM},
                                           GivenWindowCase{"HexId", "--window-id", SIGINT},
                                           GivenWindowCase{"Environment", "XSCREENSAVER_WINDOW", SIGHUP},
                                           GivenWindowCase{"RootStandIn", "--root and XSCREENSAVER_WINDOW", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramOnXvfbTest, GivenWindowThatGoesAwayEndsTheRunCleanly) {
    const Window window = xvfb().makeWindow(0, 0, 200, 150);
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%lx", window);
    Child child(kProgram, {"--window-id", hex}, onXvfb(), mScratch.path());
    expectSceneShown(child, 0, 0, 200, 150);
    XDestroyWindow(xvfb().display(), window);
    XSync(xvfb().display(), False);
    const Exit exit = child.wait();
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(exit.err, "");
}

TEST_F(ProgramOnXvfbTest, WindowIdThatDoesNotExistGetsOneLineAndExitCode2) {
    // Within the id range of a client that never connected.
    const Exit exit = runMorvane({"-window-id", "0x7fffffe"}, onXvfb(), mScratch.path());
    EXPECT_EQ(exit.code, 2);
    EXPECT_EQ(exit.err, "morvane: there is no window 0x7fffffe on the X display \"" + xvfb().name() + "\"\n");
}

}  // namespace
