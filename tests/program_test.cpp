// The built morvane program, run as a child process: headless snapshots, the window modes on a real
// Xvfb server (started by each test), stopping, and the one-line answers to bad requests.

#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#include "options.h"
#include "png_file.h"
#include "support/program_support.h"

#include <X11/Xlib.h>

namespace {

using namespace morvane::testing;

// ---------------------------------------------------------------------------------------------------
// Headless

TEST(ProgramTest, HeadlessViewsWriteOneSnapshotPerViewAtItsSize) {
    ScratchDir scratch;
    const fs::path shot = scratch.path() / "out" / "views.png";
    // With two views, the second file takes the first one's name with -2 before the extension:
    // views.png becomes views-2.png.
    const Exit exit = runMorvane({"--headless", "--views", "320x240,160x120", "--frames", "30", "--snapshot",
                                  shot.string()},
                                 {}, scratch.path());
    ASSERT_EQ(exit.code, 0) << exit.err;
    const fs::path second = scratch.path() / "out" / "views-2.png";
    // Standard output holds one line per picture, in view order, each with its path and size.
    EXPECT_EQ(exit.out, "morvane: wrote " + shot.string() + " (320x240)\nmorvane: wrote " + second.string() +
                            " (160x120)\n");
    const std::tuple<fs::path, int, int> expected[] = {{shot, 320, 240}, {second, 160, 120}};
    for (const auto& [path, width, height] : expected) {
        const cinder::Surface8u picture = morvane::host::readPng(path);
        EXPECT_EQ(picture.getWidth(), width);
        EXPECT_EQ(picture.getHeight(), height);
        // showsScene checks that the picture holds the drawn scene; on failure, describe prints
        // what the picture looks like.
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

// Every case must give exit code 2, nothing on standard output, and exactly one line on standard
// error. That line starts with "morvane: " and contains the expected text.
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
        // ASSERT rather than EXPECT, so lines[0] is never read from an empty vector.
        ASSERT_EQ(lines.size(), 1u) << exit.err;
        EXPECT_TRUE(lines[0].starts_with("morvane: ")) << lines[0];
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
    }
}

TEST(ProgramTest, HelpListsTheOptionsAndExits0) {
    ScratchDir scratch;
    // Without a display: the help needs none.
    const Exit exit = runMorvane({"--help"}, {{"DISPLAY", std::nullopt}}, scratch.path());
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(exit.err, "");
    // The help must equal usageText() exactly. The loop then checks that the options, the -2 file
    // naming, the --snapshot dependence and the 16-view limit appear in it.
    EXPECT_EQ(exit.out, morvane::host::usageText());
    for (const char* option : {"--window", "--root", "--window-id", "XSCREENSAVER_WINDOW", "--headless", "--size",
                               "--frames", "--snapshot", "--views", "--fps", "--help", "FILE-2.png",
                               "(needs --snapshot)", "up to 16 views"})
        EXPECT_NE(exit.out.find(option), std::string::npos) << option;
}

TEST(ProgramTest, MissingShaderIsNamedWithWhereItLookedAndExitCode1) {
    ScratchDir scratch;
    // A copy of the program with no resources beside it and none where an installation keeps them.
    const fs::path lonely = scratch.path() / "a" / "b" / "morvane";
    fs::create_directories(lonely.parent_path());
    fs::copy_file(kProgram, lonely);
    const Exit exit = runMorvane({"--headless", "--size", "64x48", "--frames", "2", "--snapshot",
                                  (scratch.path() / "shot.png").string()},
                                 {}, scratch.path(), lonely);
    EXPECT_EQ(exit.code, 1);
    const auto lines = linesOf(exit.err);
    ASSERT_EQ(lines.size(), 1u) << exit.err;
    // The line names the first missing resource, cube.vert, and ends with the closing parenthesis
    // of the list of places searched.
    EXPECT_TRUE(lines[0].starts_with("morvane: Failed to load resource: cube.vert (looked in ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(")")) << lines[0];
}

// ---------------------------------------------------------------------------------------------------
// Window modes on Xvfb

TEST_F(ProgramOnXvfbTest, OwnWindowShowsTheSceneAndSigtermStopsIt) {
    Child child(kProgram, {"--size", "320x240"}, onXvfb(), mScratch.path());
    // No window manager: the new window sits at the top left.
    expectSceneShown(child, 0, 0, 320, 240);
    // A window titled "Morvane" exists, so the program made a window of its own.
    EXPECT_NE(xvfb().findWindow("Morvane"), 0u);
    expectCleanStop(child, SIGTERM);
}

TEST_F(ProgramOnXvfbTest, RootWindowShowsTheSceneAndSigintStopsIt) {
    Child child(kProgram, {"-root"}, onXvfb(), mScratch.path());
    // The root window covers the whole Xvfb screen, so the scene must fill kWidth by kHeight.
    expectSceneShown(child, 0, 0, Xvfb::kWidth, Xvfb::kHeight);
    expectCleanStop(child, SIGINT);
}

// The ways a window is handed over, each stopped by another signal.
struct GivenWindowCase {
    const char* name;
    const char* how;
    int stopSignal;
};

// The test printout shows the way the window was handed over; the name only forms the test's
// suffix.
void PrintTo(const GivenWindowCase& c, std::ostream* out) { *out << c.how; }

class GivenWindowTest : public ProgramOnXvfbTest, public ::testing::WithParamInterface<GivenWindowCase> {};

TEST_P(GivenWindowTest, DrawsIntoTheWindowKeepsDrawingWhenResizedAndStopsOnTheSignal) {
    const Window window = xvfb().makeWindow(40, 30, 240, 180);
    // 24 characters hold any 64-bit id: at most 20 decimal digits, or "0x" plus 16 hex digits,
    // plus the terminator.
    char decimal[24], hex[24];
    std::snprintf(decimal, sizeof decimal, "%lu", window);
    std::snprintf(hex, sizeof hex, "0x%lx", window);
    const std::string how = GetParam().how;
    std::vector<std::string> args;
    Env env = onXvfb();
    if (how == "-window-id") args = {"-window-id", decimal};
    if (how == "--window-id") args = {"--window-id", hex};
    if (how == "XSCREENSAVER_WINDOW") env["XSCREENSAVER_WINDOW"] = hex;
    // The window given in XSCREENSAVER_WINDOW wins over --root, so the scene is expected at 40,30
    // and not on the whole screen.
    if (how == "--root and XSCREENSAVER_WINDOW") {
        args = {"--root"};
        env["XSCREENSAVER_WINDOW"] = hex;
    }
    Child child(kProgram, args, env, mScratch.path());
    expectSceneShown(child, 40, 30, 240, 180);

    // The picture stretches over the new size.
    XResizeWindow(xvfb().display(), window, 360, 270);
    // XSync sends the resize to the server before the picture is checked again.
    XSync(xvfb().display(), False);
    expectSceneShown(child, 40, 30, 360, 270);
    expectCleanStop(child, GetParam().stopSignal);

    // The window is still the test's.
    XWindowAttributes attributes;
    // A non-zero result means the window still exists after the stop, so the program did not
    // destroy it.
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
    // The test destroys the window the program draws in. The run must then end on its own with
    // exit code 0 and nothing on standard error.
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
    // The whole of standard error is this one line, quoting the id as it was given and the display
    // name in quotes.
    EXPECT_EQ(exit.err, "morvane: there is no window 0x7fffffe on the X display \"" + xvfb().name() + "\"\n");
}

}  // namespace
