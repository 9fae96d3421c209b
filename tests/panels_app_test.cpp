// The panels of the real screen saver: its own headless run, and two views sharing one application,
// under a fixed clock.

#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "MorvaneApp.h"
#include "cinder/Rand.h"
#include "cinder/Surface.h"
#include "headless_host.h"
#include "options.h"
#include "png_file.h"
#include "stop_signals.h"
#include "support/app_support.h"
#include "support/fixed_clock.h"
#include "support/layer_harness.h"
#include "support/panel_support.h"
#include "support/scene_support.h"
#include "support/temp_dir.h"

using namespace morvane::testing;

namespace {

constexpr std::time_t kSomeDay = 1420362300;  // early January 2015, in any time zone
constexpr float kShown = 370.0f;

// The height drawn from a generator just reseeded with `seed`, after a new box took its four outputs.
float heightAfterABox(std::uint32_t seed, int viewHeight) {
    std::mt19937 generator(seed);
    generator.discard(4);
    const float draw = static_cast<float>(generator()) * 0x1p-32f;
    const volatile float range = static_cast<float>(viewHeight - 100) - 100.0f;
    const volatile float scaled = range * draw;
    return scaled + 100.0f;
}

// How many pixels of the column, over the rows, have the band's colour.
int bandPixelsInColumn(const cinder::Surface8u& picture, int x, int fromRow, int toRow) {
    int count = 0;
    for (int y = fromRow; y < toRow; ++y) count += isBandColour(picture.getPixel(x, y));
    return count;
}

// The program's own picture: `morvane --headless` run in this process at a fixed second while the
// panels come in. The band must lie over the scene, eased once per draw.
TEST(ProgramPicture, PanelsComeInOverTheSceneOneEasingPerDraw) {
    constexpr int kWidth = 640, kHeight = 480, kFrames = 30;
    constexpr std::uint32_t kTick = 7;
    TickScope ticks(kTick);  // every reseed reads the same tick: the start and the scene repeat
    FixedClock clock(kSomeDay);
    clock.advanceToSecond(5);
    TempDir folder;
    const auto png = folder.path() / "frame.png";

    const std::string frames = std::to_string(kFrames), snapshot = png.string();
    const std::vector<std::string_view> args = {"--headless", "--size", "640x480", "--frames", frames,
                                                "--snapshot", snapshot};
    morvane::host::StopSignals signals;
    const morvane::host::Options options = morvane::host::parseOptions(args, std::nullopt);
    std::ostringstream out;
    {
        cinder::app::ScreenSaverLayer layer(&ScreenSaverFactoryMethod);
        ASSERT_EQ(morvane::host::runHeadless(layer, options, signals, out), 0);
    }
    const cinder::Surface8u picture = morvane::host::readPng(png);
    ASSERT_EQ(picture.getWidth(), kWidth);

    // The height setup drew (the first box took four outputs of the tick's sequence); no second in
    // 16 to 56 came, so no new one.
    const float panelY = heightAfterABox(kTick, kHeight);
    const float bandLeft = kWidth - eased(0, kShown, kFrames) - 25;
    const int top = static_cast<int>(std::ceil(panelY - 5)), bottom = static_cast<int>(std::floor(panelY + 30));
    const int left = static_cast<int>(std::ceil(bandLeft));
    ASSERT_GT(left, 100);

    // Pure band where the clock's image does not reach: above it, and its first 25 points left of it.
    for (int x = left; x < kWidth; ++x)
        for (int y = top; y < static_cast<int>(std::floor(panelY)); ++y)
            ASSERT_TRUE(isBandColour(picture.getPixel(x, y))) << x << "," << y;
    for (int x = left; x + 1 <= static_cast<int>(std::floor(bandLeft + 25)); ++x)
        EXPECT_EQ(bandPixelsInColumn(picture, x, top, bottom), bottom - top) << x;
    // And no band left of where 30 easings bring it: two per draw would have brought it 60 points further.
    EXPECT_LT(bandPixelsInColumn(picture, left - 2, top, bottom), (bottom - top) / 2);
    EXPECT_LT(bandPixelsInColumn(picture, left - 40, top, bottom), (bottom - top) / 2);

    // The scene is there around the panels: boxes, not only the white background.
    int scene = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = picture.getPixel(x, y);
            if (y >= top - 2 && y < bottom + 40) continue;
            if (!(p[0] > 250 && p[1] > 250 && p[2] > 250)) ++scene;
        }
    EXPECT_GT(scene, 100);
}

class TwoViews : public ::testing::Test {
protected:
    MorvaneApp& app() { return morvaneApp(saver); }
    float panelY() { return app().panelY; }

    FixedClock clock{kSomeDay};
    HeadlessScreenSaver saver{&ScreenSaverFactoryMethod};
    const HeadlessScreenSaver::ViewId large = saver.start(640, 480);
    const HeadlessScreenSaver::ViewId small = saver.start(400, 300);
};

TEST_F(TwoViews, EachViewsDrawEasesTheSharedOffsetsAndEachPlacesThemFromItsOwnRightEdge) {
    clock.advanceToSecond(5);
    for (int round = 1; round <= 10; ++round) {
        saver.tickAll();
        EXPECT_EQ(app().clockPanelX, eased(0, kShown, 2 * round)) << round;
        EXPECT_EQ(app().titlePanelX, eased(0, kShown, 2 * round)) << round;
    }

    // Fully in: each view shows the band 395 points left of its own right edge.
    app().clockPanelX = app().titlePanelX = kShown;
    saver.tickAll();
    ASSERT_EQ(app().clockPanelX, kShown);
    const int y = static_cast<int>(std::ceil(app().panelY - 5));
    for (const auto& [id, width] : {std::pair{large, 640}, std::pair{small, 400}}) {
        const cinder::Surface8u picture = saver.snapshot(id);
        for (int x = width - 394; x < width - 371; ++x)
            EXPECT_EQ(bandPixelsInColumn(picture, x, y, y + 30), 30) << width << ": " << x;
        EXPECT_LT(bandPixelsInColumn(picture, width - 397, y, y + 30), 15) << width;
    }
}

TEST_F(TwoViews, ANewHeightComesFromTheViewThatDrawsFirstAfterSecond56) {
    // Every reseed reads this tick, and each update's new box reseeds before the draws: so the height
    // is drawn with the fifth output of its sequence, which is exactly 1, the bottom of the range.
    TickScope ticks(kSeedWithFifthDrawOne);
    const struct {
        HeadlessScreenSaver::ViewId first, second;
        float height;
    } minutes[] = {
        {small, large, 200},
        {large, small, 380},
        {small, large, 200},
    };
    ASSERT_EQ(heightAfterABox(kSeedWithFifthDrawOne, 300), 200.0f);
    for (const auto& minute : minutes) {
        clock.advanceToSecond(30);
        saver.tickAll();
        clock.advanceToSecond(57);
        saver.tick(minute.first);  // the update, then this view's draw
        EXPECT_EQ(panelY(), minute.height);
        saver.tick(minute.second);
        EXPECT_EQ(panelY(), minute.height);
        EXPECT_FALSE(app().clockPanelOut);
        std::mt19937 expected(kSeedWithFifthDrawOne);
        expected.discard(5);  // the box's four and the one height
        EXPECT_EQ(cinder::Rand::sBase, expected);
    }
}

}  // namespace
