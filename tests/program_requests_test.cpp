// The built morvane program, run as a child process, taking requests as others make them: the settings
// dialog's preview, the smallest sizes, and the answers to what it cannot do or to hostile arguments.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "png_file.h"
#include "support/program_support.h"

#include <X11/Xlib.h>

namespace {

using namespace morvane::testing;

bool allBlack(const cinder::Surface8u& picture) { return traitsOf(picture).blackShare == 1.0; }

// ---------------------------------------------------------------------------------------------------
// A window given by id is where to draw, whatever else the command line says

struct PreviewCase {
    const char* name;
    std::vector<std::string> args;  // "ID" stands for the window to draw in
    bool decoyInEnvironment;        // XSCREENSAVER_WINDOW names another window, which must stay untouched
};

void PrintTo(const PreviewCase& c, std::ostream* out) { *out << c.name; }

class PreviewTest : public ProgramOnXvfbTest, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(PreviewTest, DrawsIntoTheGivenWindowOnlyAndStopsOnSigterm) {
    const Window window = xvfb().makeWindow(40, 30, 240, 180);
    const Window decoy = xvfb().makeWindow(400, 300, 200, 150);
    std::vector<std::string> args = GetParam().args;
    for (auto& arg : args)
        if (arg == "ID") arg = hexId(window);
    Env env = onXvfb();
    if (GetParam().decoyInEnvironment) env["XSCREENSAVER_WINDOW"] = hexId(decoy);

    Child child(kProgram, args, env, mScratch.path());
    expectSceneShown(child, 40, 30, 240, 180);
    // Neither the root, nor a window of its own, nor the daemon's window.
    EXPECT_FALSE(showsScene(xvfb().screenshot(0, 400, 300, 200)));
    EXPECT_EQ(xvfb().findWindow("Morvane"), 0u);
    const cinder::Surface8u decoyShows = xvfb().screenshot(400, 300, 200, 150);
    EXPECT_TRUE(allBlack(decoyShows)) << describe(decoyShows);
    expectCleanStop(child, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PreviewTest,
    ::testing::Values(
        // The settings dialog appends --window-id to the daemon's command line.
        PreviewCase{"DialogPreviewOfRoot", {"--root", "--window-id", "ID"}, false},
        PreviewCase{"DialogPreviewOfOwnWindow", {"-window", "-size", "640x480", "-window-id", "ID"}, false},
        // An explicit id beats the daemon's window in the environment.
        PreviewCase{"IdBeatsEnvironment", {"--window-id", "ID", "--root"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The daemon's window stands in for a new window too.
TEST_F(ProgramOnXvfbTest, DaemonWindowBeatsWindow) {
    const Window window = xvfb().makeWindow(40, 30, 240, 180);
    Child child(kProgram, {"--window"}, onXvfb({{"XSCREENSAVER_WINDOW", hexId(window)}}), mScratch.path());
    expectSceneShown(child, 40, 30, 240, 180);
    EXPECT_EQ(xvfb().findWindow("Morvane"), 0u);
    expectCleanStop(child, SIGTERM);
}

// ---------------------------------------------------------------------------------------------------
// Every size the parser accepts draws

TEST(ProgramRequestsTest, TheSmallestAndThinnestSizesDrawAPictureOfThatSize) {
    ScratchDir scratch;
    struct Run {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::tuple<std::string, int, int>> pictures;  // file, width, height
    };
    const Run runs[] = {
        {"one", {"--size", "1x1"}, {{"one.png", 1, 1}}},
        // A tall, a wide and a tiny view in one run.
        {"views",
         {"--views", "1x300,300x1,2x2"},
         {{"views.png", 1, 300}, {"views-2.png", 300, 1}, {"views-3.png", 2, 2}}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        std::vector<std::string> args{"--headless", "--frames", "3", "--snapshot",
                                      (scratch.path() / (run.name + ".png")).string()};
        args.insert(args.end(), run.args.begin(), run.args.end());
        const Exit exit = runMorvane(args, {}, scratch.path());
        ASSERT_EQ(exit.code, 0) << exit.err;
        EXPECT_EQ(exit.err, "");
        EXPECT_EQ(linesOf(exit.out).size(), run.pictures.size()) << exit.out;
        for (const auto& [file, width, height] : run.pictures) {
            const cinder::Surface8u picture = morvane::host::readPng(scratch.path() / file);
            EXPECT_EQ(picture.getWidth(), width) << file;
            EXPECT_EQ(picture.getHeight(), height) << file;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// What it cannot do, and hostile arguments: one line, exit 2, nothing that drives a terminal

struct Refusal {
    std::vector<std::string> args;
    Env env;
    std::string said;  // part of the one line
};

// The line is plain text: printable ASCII and well-formed UTF-8 above it, no control characters.
bool safeForATerminal(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xa0) return false;
    }
    return true;
}

TEST(ProgramRequestsTest, EachRequestItCannotHonourGetsOneSafeLineAndExitCode2) {
    ScratchDir scratch;
    // Where a picture would go if one of these ran.
    const std::string shot = (scratch.path() / "shot.png").string();
    std::string seventeenViews = "8x8";
    for (int i = 1; i < 17; ++i) seventeenViews += ",8x8";
    const Refusal cases[] = {
        {{"--headless"}, {}, "--headless needs --snapshot FILE.png"},
        {{"--headless", "--frames", "5", "--size", "64x48"}, {}, "--headless needs --snapshot FILE.png"},
        {{"--headless", "--window-id", "0x400001", "--snapshot", shot}, {},
         "--headless draws offscreen, without a display: it cannot go with --window-id"},
        {{"--headless", "--snapshot", shot, "--views", seventeenViews}, {},
         "too many views (17) in --views: at most 16"},
        // Arguments and the environment, echoed escaped.
        {{"--\x1b[2J\x1b[H\x1b]0;owned\x07"}, {}, R"(unknown option "--\x1b[2J\x1b[H\x1b]0;owned\x07")"},
        {{"--headless", "--size", "1x1\nmorvane: wrote all.png (1x1)"}, {},
         R"-(bad size "1x1\nmorvane: wrote all.png (1x1)")-"},
        {{"--window-id", "\xc2\x9b" "31m\xff\x7f\r"}, {}, R"(bad window id "\u009b31m\xff\x7f\r")"},
        {{}, {{"XSCREENSAVER_WINDOW", "\x1b[8m"}}, R"(bad window id "\x1b[8m" in XSCREENSAVER_WINDOW)"},
        // Messages made outside the options too.
        {{"--root"}, {{"DISPLAY", ":4999\x1b[2J\xfe"}}, R"(cannot open the X display ":4999\x1b[2J\xfe")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const Exit exit = runMorvane(c.args, c.env, scratch.path());
        EXPECT_EQ(exit.code, 2);
        EXPECT_EQ(exit.out, "");
        EXPECT_TRUE(exit.err.ends_with("\n"));
        const auto lines = linesOf(exit.err);
        ASSERT_EQ(lines.size(), 1u) << exit.err;
        EXPECT_TRUE(lines[0].starts_with("morvane: ")) << lines[0];
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
        EXPECT_TRUE(safeForATerminal(lines[0])) << lines[0];
    }
    EXPECT_FALSE(fs::exists(shot));
}

}  // namespace
