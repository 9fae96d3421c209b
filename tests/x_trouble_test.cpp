// The built morvane program against a troublesome X server: the server killed at any moment, the given
// window destroyed at any moment, a stop signal while the server is stopped, and a window that cannot
// be drawn into.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <random>

#include "stop_signals.h"
#include "support/program_support.h"
#include "support/test_seed.h"

#include <X11/Xlib.h>

namespace {

using namespace morvane::testing;

// Many runs, a few at a time: each on its own server (or window), each ended at a random moment from its
// start, through the connection and the GLX start-up (which a sanitized build takes longer to reach)
// into the first frames.
constexpr int kRuns = 24;
constexpr int kAtOnce = 4;
constexpr int kLatestMs = 1500;

const std::string kLostLine = "morvane: lost the connection to the X display\n";

struct TimedRun {
    std::string how;
    std::chrono::milliseconds endAfter{};
    fs::path folder;
    std::unique_ptr<Child> child;
    std::chrono::steady_clock::time_point started;
};

// Starts each run, ends each at its moment with end(run), then gives each exit to check(run, exit).
template <typename End, typename Check>
void runEndedAtTheirMoments(std::vector<TimedRun>& runs, const std::vector<std::vector<std::string>>& args,
                            const std::vector<Env>& envs, End end, Check check) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        fs::create_directories(runs[i].folder);
        runs[i].child = std::make_unique<Child>(kProgram, args[i], envs[i], runs[i].folder);
        runs[i].started = std::chrono::steady_clock::now();
    }
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return runs[a].started + runs[a].endAfter < runs[b].started + runs[b].endAfter;
    });
    for (const std::size_t i : order) {
        std::this_thread::sleep_until(runs[i].started + runs[i].endAfter);
        end(i);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) check(runs[i], runs[i].child->wait());
}

TEST(XServerLossTest, ServerKilledAtAnyMomentEndsTheRunWithOneLineNeverBySignal) {
    const auto xvfbBinary = findXvfb();
    if (!xvfbBinary) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    ScratchDir scratch;
    TestSeed seed;  // a failing set of moments can be run again
    auto random = seed.generator();
    std::uniform_int_distribution<int> moment(0, kLatestMs);

    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<std::unique_ptr<Xvfb>> servers;
        std::vector<TimedRun> runs;
        std::vector<std::vector<std::string>> args;
        std::vector<Env> envs;
        // Started together: each takes a while to come up.
        std::vector<std::future<std::unique_ptr<Xvfb>>> starting;
        for (int i = 0; i < kAtOnce; ++i)
            starting.push_back(std::async(std::launch::async, [&] { return std::make_unique<Xvfb>(*xvfbBinary); }));
        for (auto& server : starting) servers.push_back(server.get());
        for (int i = first; i < first + kAtOnce; ++i) {
            const bool root = i % 2 == 0;
            TimedRun run;
            run.endAfter = std::chrono::milliseconds(moment(random));
            run.how = std::string(root ? "--root" : "own window") + ", server killed " +
                      std::to_string(run.endAfter.count()) + " ms after the start";
            run.folder = scratch.path() / std::to_string(i);
            runs.push_back(std::move(run));
            args.push_back(root ? std::vector<std::string>{"--root"} : std::vector<std::string>{"--size", "320x240"});
            envs.push_back({{"DISPLAY", servers[static_cast<std::size_t>(i - first)]->name()}});
        }
        runEndedAtTheirMoments(
            runs, args, envs,
            // A crash (SIGKILL) or an administrator (SIGTERM).
            [&](std::size_t i) { servers[i]->killServer(i % 3 == 0 ? SIGTERM : SIGKILL); },
            [&](const TimedRun& run, const Exit& exit) {
                SCOPED_TRACE(run.how);
                EXPECT_EQ(exit.signal, 0) << exit.err;
                EXPECT_EQ(exit.out, "");
                if (exit.code == 2) {
                    // Gone before the program could connect: as for any display that is not there.
                    EXPECT_TRUE(exit.err.starts_with("morvane: cannot open the X display \"")) << exit.err;
                    EXPECT_EQ(linesOf(exit.err).size(), 1u) << exit.err;
                } else {
                    EXPECT_EQ(exit.code, 1) << exit.err;
                    EXPECT_EQ(exit.err, kLostLine);
                }
            });
    }
}

TEST(XServerLossTest, GivenWindowDestroyedAtAnyMomentEndsTheRunCleanly) {
    const auto xvfbBinary = findXvfb();
    if (!xvfbBinary) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    ScratchDir scratch;
    Xvfb xvfb(*xvfbBinary);
    TestSeed seed;  // a failing set of moments can be run again
    auto random = seed.generator();
    std::uniform_int_distribution<int> moment(0, kLatestMs);

    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<Window> windows;
        std::vector<TimedRun> runs;
        std::vector<std::vector<std::string>> args;
        std::vector<Env> envs;
        for (int i = first; i < first + kAtOnce; ++i) {
            const int slot = i - first;
            windows.push_back(xvfb.makeWindow((slot % 2) * 400, (slot / 2) * 300, 400, 300));
            // As the settings preview hands a window over, and as the daemon does.
            const bool daemon = i % 2 == 0;
            TimedRun run;
            run.endAfter = std::chrono::milliseconds(moment(random));
            run.how = std::string(daemon ? "--root with XSCREENSAVER_WINDOW" : "--window-id") + ", window destroyed " +
                      std::to_string(run.endAfter.count()) + " ms after the start";
            run.folder = scratch.path() / std::to_string(i);
            runs.push_back(std::move(run));
            Env env{{"DISPLAY", xvfb.name()}};
            if (daemon) env["XSCREENSAVER_WINDOW"] = hexId(windows.back());
            args.push_back(daemon ? std::vector<std::string>{"--root"}
                                  : std::vector<std::string>{"--window-id", hexId(windows.back())});
            envs.push_back(env);
        }
        runEndedAtTheirMoments(
            runs, args, envs,
            [&](std::size_t i) {
                XDestroyWindow(xvfb.display(), windows[i]);
                XSync(xvfb.display(), False);
            },
            [&](const TimedRun& run, const Exit& exit) {
                SCOPED_TRACE(run.how);
                EXPECT_EQ(exit.signal, 0) << exit.err;
                if (exit.code == 2) {
                    // Gone before the program looked for it.
                    EXPECT_TRUE(exit.err.starts_with("morvane: there is no window 0x")) << exit.err;
                    EXPECT_EQ(linesOf(exit.err).size(), 1u) << exit.err;
                } else {
                    EXPECT_EQ(exit.code, 0) << exit.err;
                    EXPECT_EQ(exit.err, "");
                }
            });
    }
}

// A window destroyed during a frame, after the frame last looked for events and before it draws into
// the window. The test holds the server while it destroys the window, so the program waits there in its
// next request, which is the GL driver asking the window's size for the frame's drawing. The window is
// then gone, and the driver draws on with whatever size it got. 16-bit pixels, because there a made-up size
// crashes the sanitized build often; it happens not to with 32-bit ones. The made-up size depends on where
// the program is loaded, so only some runs would show it: hence several.
TEST(XServerLossTest, GivenWindowDestroyedJustBeforeAFrameDrawsIntoItEndsTheRunCleanly) {
    const auto xvfbBinary = findXvfb();
    if (!xvfbBinary) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    constexpr int kMidFrameRuns = 12;
    ScratchDir scratch;
    TestSeed seed;  // a failing set of moments can be run again
    auto random = seed.generator();
    std::uniform_int_distribution<int> moment(0, 300);

    std::vector<std::unique_ptr<Xvfb>> servers;
    std::vector<std::future<std::unique_ptr<Xvfb>>> starting;
    for (int i = 0; i < kAtOnce; ++i)
        starting.push_back(std::async(std::launch::async, [&] { return std::make_unique<Xvfb>(*xvfbBinary, 16); }));
    for (auto& server : starting) servers.push_back(server.get());

    struct Outcome {
        std::string how;
        Exit exit;
        bool shown = false;
    };
    for (int first = 0; first < kMidFrameRuns; first += kAtOnce) {
        std::vector<std::future<Outcome>> runs;
        for (int i = first; i < first + kAtOnce; ++i) {
            Xvfb& xvfb = *servers[static_cast<std::size_t>(i - first)];
            const auto after = std::chrono::milliseconds(moment(random));
            const fs::path folder = scratch.path() / std::to_string(i);
            runs.push_back(std::async(std::launch::async, [&xvfb, after, folder] {
                Outcome outcome;
                outcome.how = "window destroyed " + std::to_string(after.count()) + " ms after it showed the scene";
                Display* dpy = xvfb.display();
                const Window window = xvfb.makeWindow(0, 0, 200, 150);
                fs::create_directories(folder);
                Child child(kProgram, {"--window-id", hexId(window)}, {{"DISPLAY", xvfb.name()}}, folder);
                const auto deadline = std::chrono::steady_clock::now() + kPatience;
                while (!outcome.shown && child.running() && std::chrono::steady_clock::now() < deadline) {
                    outcome.shown = showsScene(xvfb.screenshot(0, 0, 200, 150));
                    if (!outcome.shown) std::this_thread::sleep_for(20ms);
                }
                std::this_thread::sleep_for(after);
                XGrabServer(dpy);
                XSync(dpy, False);
                // Long enough for the program to come to its next frame's drawing, and wait there.
                std::this_thread::sleep_for(200ms);
                XDestroyWindow(dpy, window);
                XUngrabServer(dpy);
                XSync(dpy, False);
                outcome.exit = child.wait();
                return outcome;
            }));
        }
        for (auto& run : runs) {
            const Outcome outcome = run.get();
            SCOPED_TRACE(outcome.how);
            EXPECT_TRUE(outcome.shown) << outcome.exit.err;
            EXPECT_EQ(outcome.exit.signal, 0) << outcome.exit.err;
            EXPECT_EQ(outcome.exit.code, 0) << outcome.exit.err;
            EXPECT_EQ(outcome.exit.err, "");
        }
    }
}

TEST_F(ProgramOnXvfbTest, StopSignalEndsTheRunWhileTheServerIsStopped) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Child child(kProgram, {"--size", "200x150"}, onXvfb(), mScratch.path());
        expectSceneShown(child, 0, 0, 200, 150);
        // The program's next request waits on the server for as long as it stays stopped.
        xvfb().pauseServer();
        std::this_thread::sleep_for(300ms);
        child.sendSignal(signal);
        const Exit exit = child.wait(morvane::host::StopSignals::kGracePeriod + 3500ms);
        xvfb().resumeServer();
        EXPECT_EQ(exit.signal, 0);
        EXPECT_EQ(exit.code, 1);
        const auto lines = linesOf(exit.err);
        ASSERT_EQ(lines.size(), 1u) << exit.err;
        EXPECT_TRUE(lines[0].starts_with("morvane: still busy ")) << lines[0];
    }
}

TEST_F(ProgramOnXvfbTest, InputOnlyWindowIsRefusedWithOneLineAndExitCode2) {
    Display* dpy = xvfb().display();
    XSetWindowAttributes attributes{};
    const Window window =
        XCreateWindow(dpy, xvfb().root(), 0, 0, 200, 150, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
    XMapWindow(dpy, window);
    XSync(dpy, False);
    const Exit exit = runMorvane({"--window-id", hexId(window)}, onXvfb(), mScratch.path());
    EXPECT_EQ(exit.code, 2);
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(exit.err, "morvane: window " + hexId(window) + " is input-only, so nothing can be drawn into it\n");
}

}  // namespace
