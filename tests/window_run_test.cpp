// The built morvane program in its window modes on a real Xvfb: closed the way a window manager closes
// a window, its frame-rate report, and windows on a screen whose visual OpenGL cannot draw into.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "support/program_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace morvane::testing;

// Whether the window lists that protocol in its WM_PROTOCOLS property, as a window manager reads it.
bool advertises(Display* dpy, Window window, const char* protocol) {
    const Atom wanted = XInternAtom(dpy, protocol, False);
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(dpy, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i) found = found || protocols[i] == wanted;
        XFree(protocols);
    }
    return found;
}

TEST_F(ProgramOnXvfbTest, ClosingTheWindowAsAWindowManagerDoesStopsItCleanly) {
    Child child(kProgram, {"--window", "--size", "200x150"}, onXvfb(), mScratch.path());
    expectSceneShown(child, 0, 0, 200, 150);
    Display* dpy = xvfb().display();
    const Window window = xvfb().findWindow("Morvane");
    ASSERT_NE(window, 0u);

    // A window manager asks a window to close only when it advertises WM_DELETE_WINDOW; otherwise it
    // kills the client's connection, which the program would take as the display lost.
    ASSERT_TRUE(advertises(dpy, window, "WM_DELETE_WINDOW"))
        << "the window does not advertise WM_DELETE_WINDOW in WM_PROTOCOLS";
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
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(exit.err, "");
}

TEST_F(ProgramOnXvfbTest, FrameRateReportsEachPeriodsOwnRateNearThirty) {
    // A small window, so that even a sanitized build on a busy machine keeps near its rate.
    Child child(kProgram, {"--window", "--size", "64x48", "--fps"}, onXvfb(), mScratch.path());
    const fs::path out = mScratch.path() / "stdout.txt";
    // The program reports every 5 s: two reports, then stop.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (linesOf(readFile(out)).size() < 2 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(child.running()) << "ended early: " << child.errSoFar();
        std::this_thread::sleep_for(100ms);
    }
    expectCleanStop(child, SIGTERM);

    const auto lines = linesOf(readFile(out));
    ASSERT_GE(lines.size(), 2u) << readFile(out);
    const std::regex report(R"(morvane: ([0-9]+(\.[0-9])?) frames per second)");
    std::vector<double> rates;
    for (const auto& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, report)) << line;
        rates.push_back(std::stod(match[1]));
    }
    // Each figure counts only its own period's frames. Not a measure of speed: the bounds are wide, the
    // upper one above the 30 frames per second the program never exceeds, and a slow run may report
    // little; but a count carried over from the first period would give the sum of both rates, about
    // 60, in the second report.
    for (const double rate : rates) {
        EXPECT_GE(rate, 5.0) << readFile(out);
        EXPECT_LE(rate, 35.0) << readFile(out);
    }
}

// ---------------------------------------------------------------------------------------------------
// A 15-bit screen: its visual has no OpenGL configuration, so a window on it is a window OpenGL cannot
// draw into, a bad request like an input-only window.

struct UndrawableCase {
    const char* name;
    bool root;
};

void PrintTo(const UndrawableCase& c, std::ostream* out) { *out << c.name; }

class FifteenBitScreenTest : public ::testing::TestWithParam<UndrawableCase> {};

TEST_P(FifteenBitScreenTest, WindowIsRefusedWithOneLineNamingItAndExitCode2) {
    const auto binary = findXvfb();
    if (!binary) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    ScratchDir scratch;
    Xvfb xvfb(*binary, 15);
    Display* dpy = xvfb.display();
    ASSERT_EQ(DefaultDepth(dpy, 0), 15);
    const std::string visual = hexId(XVisualIDFromVisual(DefaultVisual(dpy, 0)));

    Window window = xvfb.root();
    std::vector<std::string> args{"--root"};
    if (!GetParam().root) {
        window = xvfb.makeWindow(0, 0, 200, 150);
        args = {"--window-id", hexId(window)};
    }
    const Exit exit = runMorvane(args, {{"DISPLAY", xvfb.name()}}, scratch.path());
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 2);
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(exit.err, std::string("morvane: ") + (GetParam().root ? "the root window " : "window ") + hexId(window) +
                            " has visual " + visual + ", which OpenGL cannot draw into\n");
}

INSTANTIATE_TEST_SUITE_P(Windows, FifteenBitScreenTest,
                         ::testing::Values(UndrawableCase{"Root", true}, UndrawableCase{"GivenWindow", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
