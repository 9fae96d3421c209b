// The built morvane program on a real Xvfb while its window changes size: grown past what OpenGL can
// draw, and shrunk or grown to a size it then draws the scene at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "support/program_support.h"

#include <X11/Xlib.h>

namespace {

using namespace morvane::testing;

// Waits until the program's standard error holds that text, while it keeps running.
void expectErrorOutput(Child& child, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(child.running()) << "ended early: " << child.errSoFar();
        if (child.errSoFar().find(text) != std::string::npos) return;
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "never said \"" << text << "\"; said: " << child.errSoFar();
}

// ---------------------------------------------------------------------------------------------------
// A window larger than OpenGL can draw: X allows any client to grow it to 32767x32767.

struct OversizeCase {
    const char* name;
    bool given;      // a window of the test's own, handed over by id; else the program's own window
    bool fromStart;  // the given window is that large before the program starts
};

void PrintTo(const OversizeCase& c, std::ostream* out) { *out << c.name; }

class OversizeWindowTest : public ProgramOnXvfbTest, public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(OversizeWindowTest, DrawsNothingWhileTooLargeSaysSoOnceAndDrawsAgainWhenSmaller) {
    constexpr int kLargest = 32767;  // what X allows
    Display* dpy = xvfb().display();
    Window window = 0;
    std::unique_ptr<Child> child;
    if (GetParam().given) {
        window = GetParam().fromStart ? xvfb().makeWindow(0, 0, kLargest, kLargest) : xvfb().makeWindow(0, 0, 200, 150);
        child = std::make_unique<Child>(kProgram, std::vector<std::string>{"--window-id", hexId(window)}, onXvfb(),
                                        mScratch.path());
    } else {
        child = std::make_unique<Child>(kProgram, std::vector<std::string>{"--size", "200x150"}, onXvfb(),
                                        mScratch.path());
    }
    if (!GetParam().fromStart) {
        expectSceneShown(*child, 0, 0, 200, 150);
        if (!GetParam().given) window = xvfb().findWindow("Morvane");
        ASSERT_NE(window, 0u);
        XResizeWindow(dpy, window, kLargest, kLargest);
        XSync(dpy, False);
    }
    const std::string line = "morvane: window " + hexId(window) + " is 32767x32767, larger than OpenGL can draw here (";
    expectErrorOutput(*child, line);
    // Frames keep coming due meanwhile: each one would hand the window to the driver.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(child->running()) << child->errSoFar();

    XResizeWindow(dpy, window, 240, 180);
    XSync(dpy, False);
    expectSceneShown(*child, 0, 0, 240, 180);

    child->sendSignal(SIGTERM);
    const Exit exit = child->wait();
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 0) << exit.err;
    const auto lines = linesOf(exit.err);
    ASSERT_EQ(lines.size(), 1u) << exit.err;
    EXPECT_TRUE(lines[0].starts_with(line)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" per side); nothing is drawn until it is smaller")) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Windows, OversizeWindowTest,
                         ::testing::Values(OversizeCase{"OwnWindow", false, false},
                                           OversizeCase{"GivenWindow", true, false},
                                           OversizeCase{"GivenWindowFromTheStart", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// The picture after the window changes size: the scene at the new size, not the old picture cut off
// or enlarged.

// A time zone in which the local time now is 18 seconds into a minute. The panels are away from the
// 16th or 17th second to the 56th or 57th, and a new start shows them only while they are due: with
// this zone they stay out of every screenshot for the next half minute, and what the screen shows
// beside white is the scene alone.
std::string zoneWithThePanelsAway() {
    const long second = static_cast<long>(std::time(nullptr) % 60);
    const long offset = ((second - 18) % 60 + 60) % 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, "MOR+0:00:%02ld", offset);
    return zone;
}

bool isWhite(const std::uint8_t* p) { return p[0] >= 235 && p[1] >= 235 && p[2] >= 235; }
bool isBlack(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// The rightmost columns are left out: a new start's first few frames show a strip of the clock panel
// there, on its way out.
constexpr int kPanelStrip = 30;

// Pixels of the scene (neither white nor the black of the cleared window) at or beyond x0 or y0.
int scenePixelsBeyond(const cinder::Surface8u& picture, int x0, int y0) {
    int count = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth() - kPanelStrip; ++x)
            if ((x >= x0 || y >= y0) && !isWhite(picture.getPixel(x, y)) && !isBlack(picture.getPixel(x, y)))
                ++count;
    return count;
}

// The largest step of one colour channel between two neighbouring pixels.
int sharpestStep(const cinder::Surface8u& picture) {
    int most = 0;
    for (int y = 0; y + 1 < picture.getHeight(); ++y) {
        for (int x = 0; x + 1 < picture.getWidth() - kPanelStrip; ++x) {
            const std::uint8_t* p = picture.getPixel(x, y);
            const std::uint8_t* right = picture.getPixel(x + 1, y);
            const std::uint8_t* below = picture.getPixel(x, y + 1);
            for (int c = 0; c < 3; ++c)
                most = std::max({most, std::abs(p[c] - right[c]), std::abs(p[c] - below[c])});
        }
    }
    return most;
}

class ResizedWindowTest : public ProgramOnXvfbTest {
protected:
    // Starts the program on a window of the test's own at the top left, then resizes the window once
    // the scene shows.
    std::unique_ptr<Child> startThenResize(int width, int height, int newWidth, int newHeight) {
        mWindow = xvfb().makeWindow(0, 0, width, height);
        auto child = std::make_unique<Child>(kProgram, std::vector<std::string>{"--window-id", hexId(mWindow)},
                                             onXvfb({{"TZ", zoneWithThePanelsAway()}}), mScratch.path());
        expectSceneShown(*child, 0, 0, width, height);
        XResizeWindow(xvfb().display(), mWindow, static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight));
        // A shrunk window keeps its old pixels until the program draws again: cleared to black, so
        // that no screenshot shows the picture from before.
        XClearWindow(xvfb().display(), mWindow);
        XSync(xvfb().display(), False);
        return child;
    }

    // Screenshots of the window until one passes, for a few seconds: the scene is random, and a new
    // start shows it after the size has held a moment.
    template <typename Passes>
    void expectAScreenshotThat(Child& child, int width, int height, Passes passes, const char* what) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::string last;
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(child.running()) << "ended early: " << child.errSoFar();
            const auto picture = xvfb().screenshot(0, 0, width, height);
            if (passes(picture, last)) return;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << what << "; last screenshot: " << last;
    }

    Window mWindow = 0;
};

TEST_F(ResizedWindowTest, AfterAShrinkTheSceneReachesTheNewEdges) {
    // The old picture, 600x450 drawn on a buffer of 480x360, kept at the new size would show the scene
    // only in the top left 83x62 of 200x150, and white beyond.
    auto child = startThenResize(600, 450, 200, 150);
    expectAScreenshotThat(
        *child, 200, 150,
        [](const cinder::Surface8u& picture, std::string& last) {
            const int beyond = scenePixelsBeyond(picture, 100, 75);
            last = std::to_string(beyond) + " pixels of the scene right of column 100 or below row 75, " +
                   describe(picture);
            return beyond > 0 && traitsOf(picture).blackShare == 0;
        },
        "the scene never reached beyond the old picture's edge");
    expectCleanStop(*child, SIGTERM);
}

TEST_F(ResizedWindowTest, AfterAGrowTheSceneIsDrawnAtTheNewSizeNotEnlarged) {
    // The old buffer, 80x60, enlarged over 700x525 would step at most 255 / 8.75 between neighbours;
    // drawn at the new size, the boxes' edges are sharp.
    auto child = startThenResize(100, 75, 700, 525);
    expectAScreenshotThat(
        *child, 700, 525,
        [](const cinder::Surface8u& picture, std::string& last) {
            const int step = sharpestStep(picture);
            last = "sharpest step " + std::to_string(step) + ", " + describe(picture);
            return step >= 64 && showsScene(picture);
        },
        "the scene was never drawn at the new size");
    expectCleanStop(*child, SIGTERM);
}

}  // namespace
