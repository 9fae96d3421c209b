// The screen saver's own headless run, in this process under a fixed clock. The run opens and closes
// the surfaceless EGL display itself, which would end any other test's use of it: this program holds
// only this test.

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "MorvaneApp.h"
#include "cinder/Surface.h"
#include "cinder/app/ScreenSaverLayer.h"
#include "headless_host.h"
#include "options.h"
#include "png_file.h"
#include "stop_signals.h"
#include "support/fixed_clock.h"
#include "support/panel_support.h"
#include "support/scene_support.h"
#include "support/temp_dir.h"

using namespace morvane::testing;

namespace {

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
    const float bandLeft = kWidth - eased(0, kShownOffset, kFrames) - 25;
    const int top = static_cast<int>(std::ceil(panelY - 5)), bottom = static_cast<int>(std::floor(panelY + 30));
    const int left = static_cast<int>(std::ceil(bandLeft));
    ASSERT_GT(left, 100);

    // Pure band where the clock's image does not reach: above it, and its first 25 points left of it.
    for (int x = left; x < kWidth; ++x)
        for (int y = top; y < static_cast<int>(std::floor(panelY)); ++y)
            ASSERT_TRUE(isBandColour(picture.getPixel(x, y))) << x << "," << y;
    for (int x = left; x + 1 <= static_cast<int>(std::floor(bandLeft + 25)); ++x)
        EXPECT_EQ(bandPixelsInColumn(picture, x, top, bottom), bottom - top) << x;
    // And no band left of where 30 easings bring it: two per draw would have brought it some 60 points further.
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

}  // namespace
