// The real screen saver on several headless views at once, at sizes the buffer's four fifths do
// not divide evenly, and across a restart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "CubeClass.h"
#include "MorvaneApp.h"
#include "cinder/Color.h"
#include "cinder/Surface.h"
#include "cinder/gl/gl.h"
#include "support/app_support.h"
#include "support/headless_gl.h"
#include "support/layer_harness.h"
#include "support/scene_support.h"

using namespace morvane::testing;
using cinder::Vec2;
using cinder::Vec3;

namespace {

using ViewId = HeadlessScreenSaver::ViewId;

// The buffer's colour texture as read back, row 0 its first row (the bottom of the camera's picture).
struct Texels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    int channel(int x, int row, int c) const {
        x = std::clamp(x, 0, width - 1);
        row = std::clamp(row, 0, height - 1);
        return rgb[(static_cast<std::size_t>(row) * width + x) * 3 + c];
    }
};

Texels readBuffer(MorvaneApp& app) {
    Texels texels;
    texels.width = app.fbo.getWidth();
    texels.height = app.fbo.getHeight();
    texels.rgb.resize(static_cast<std::size_t>(texels.width) * texels.height * 3);
    const cinder::gl::Texture& texture = app.fbo.getTexture(0);
    texture.bind();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.rgb.data());
    texture.unbind();
    return texels;
}

// Channel c of window pixel (x, y), y from the top, when the whole texture is laid over a
// width x height window with its first row at the top, filtered linearly and clamped at the edges.
double stretchedSample(const Texels& t, int width, int height, int x, int y, int c) {
    const double u = (x + 0.5) / width * t.width - 0.5;
    const double v = (y + 0.5) / height * t.height - 0.5;
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const double fx = u - x0, fy = v - y0;
    const double top = t.channel(x0, y0, c) * (1 - fx) + t.channel(x0 + 1, y0, c) * fx;
    const double bottom = t.channel(x0, y0 + 1, c) * (1 - fx) + t.channel(x0 + 1, y0 + 1, c) * fx;
    return top * (1 - fy) + bottom * fy;
}

// The largest channel difference between the window and the buffer stretched over it.
double largestStretchDifference(const cinder::Surface8u& window, const Texels& texels) {
    double largest = 0;
    for (int y = 0; y < window.getHeight(); ++y)
        for (int x = 0; x < window.getWidth(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double shown = window.getPixel(x, y)[c];
                const double expected = stretchedSample(texels, window.getWidth(), window.getHeight(), x, y, c);
                largest = std::max(largest, std::fabs(shown - expected));
            }
    return largest;
}

// The centre of what is not white, each pixel weighted by how far its green falls short of full:
// edges count by their coverage, so the centre is good to a small fraction of a pixel.
struct Centre {
    double weight = 0, x = 0, y = 0;
};

Centre centreOf(int width, int height, const auto& greenAt) {
    Centre centre;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double w = 255 - greenAt(x, y);
            centre.weight += w;
            centre.x += w * (x + 0.5);
            centre.y += w * (y + 0.5);
        }
    if (centre.weight > 0) {
        centre.x /= centre.weight;
        centre.y /= centre.weight;
    }
    return centre;
}

Centre windowCentre(const cinder::Surface8u& window) {
    return centreOf(window.getWidth(), window.getHeight(), [&](int x, int y) { return window.getPixel(x, y)[1]; });
}

Centre bufferCentre(const Texels& t) {
    return centreOf(t.width, t.height, [&](int x, int row) { return t.channel(x, row, 1); });
}

// Keeps both panels beyond the right edge for draws that follow no update.
void parkPanels(MorvaneApp& app) {
    app.timeInfo.tm_sec = 30;
    app.clockPanelX = app.titlePanelX = -150.0f;
    app.clockPanelOut = true;
}

// One red unturned box at `at`, alone in the scene, and the camera 100 out along +z looking at it.
void placeTargetBox(MorvaneApp& app, const Vec3<float>& at) {
    CubeController& scene = *app.cubeController;
    scene.firstChain.clear();
    scene.secondChain.clear();
    auto box = std::make_unique<CubeClass>(cinder::ColorT<float>(0.8f, 0, 0));
    box->rotation = Vec3<float>(0, 0, 0);
    box->translation = at;
    scene.firstChain.push_back(std::move(box));
    app.camera.lookAt(at + Vec3<float>(0, 0, 100), at, Vec3<float>(0, 1, 0));
}

// ---- Setup on the first view to tick ----

struct FirstViewCase {
    const char* name;
    std::vector<Vec2<int>> sizes;
    int firstToTick;
};

void PrintTo(const FirstViewCase& c, std::ostream* os) { *os << c.name; }

class SetupOnSeveralViews : public ::testing::TestWithParam<FirstViewCase> {};

TEST_P(SetupOnSeveralViews, TakesTheBufferSizeTheAspectAndThePanelHeightFromTheFirstViewToTick) {
    const FirstViewCase& c = GetParam();
    // Every reseed reads the same tick, so the panel height is that sequence's fifth draw.
    constexpr std::uint64_t kTick = 7;
    TickScope ticks(kTick);
    HeadlessScreenSaver saver(&ScreenSaverFactoryMethod);
    std::vector<ViewId> ids;
    for (const Vec2<int> size : c.sizes) ids.push_back(saver.start(size));
    saver.tick(ids[c.firstToTick]);
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (int(i) != c.firstToTick) saver.tick(ids[i]);

    const MorvaneApp& app = morvaneApp(saver);
    const Vec2<int> first = c.sizes[c.firstToTick];
    EXPECT_EQ(app.fbo.getWidth(), (4 * first.x) / 5);
    EXPECT_EQ(app.fbo.getHeight(), (4 * first.y) / 5);
    EXPECT_EQ(app.camera.getAspectRatio(), float(first.x) / float(first.y));
    const float range = static_cast<float>(first.y - 100) - 100.0f;
    EXPECT_EQ(app.panelY, rounded(rounded(range * asFloatDraw(output(kTick, 5))) + 100.0f));
}

// The views differ in width, height and shape, so each value tells which view it came from.
INSTANTIATE_TEST_SUITE_P(Views, SetupOnSeveralViews,
                         ::testing::Values(FirstViewCase{"FirstStarted", {{320, 240}, {200, 400}}, 0},
                                           FirstViewCase{"LastStarted", {{320, 240}, {200, 400}}, 1},
                                           FirstViewCase{"MiddleOfThree", {{320, 240}, {200, 400}, {240, 130}}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The frame loop across views ----

struct SceneState {
    std::size_t boxes;
    Vec3<float> eye;
    float orbitAngle;
    bool operator==(const SceneState&) const = default;
};

void PrintTo(const SceneState& s, std::ostream* os) {
    *os << s.boxes << " boxes, eye (" << s.eye.x << ", " << s.eye.y << ", " << s.eye.z << "), angle " << s.orbitAngle;
}

SceneState stateOf(const MorvaneApp& app) {
    return {app.cubeController->firstChain.size(), app.camEye, app.orbitAngle};
}

TEST(SeveralViews, SceneAndCameraAdvanceOncePerRoundOfRedrawsAndEveryViewDrawsTheSameState) {
    // Mode 0 grows one box per update and turns the camera by one step per update.
    TickScope ticks(tickForSceneMode(0));
    HeadlessScreenSaver saver(&ScreenSaverFactoryMethod);
    const ViewId big = saver.start(160, 120), small = saver.start(100, 60);
    constexpr int kRounds = 4;
    for (int round = 1; round <= kRounds; ++round) {
        saver.tick(big);
        const SceneState afterFirst = stateOf(morvaneApp(saver));
        saver.tick(small);
        const SceneState afterSecond = stateOf(morvaneApp(saver));
        EXPECT_EQ(afterSecond, afterFirst) << "round " << round;
        // The first box comes with the controller, then one per update.
        EXPECT_EQ(afterSecond.boxes, std::size_t(round + 1)) << "round " << round;
        EXPECT_FLOAT_EQ(afterSecond.orbitAngle, 0.0015f * round) << "round " << round;
    }
}

// ---- Composition: where the buffer lands in each view ----

struct CompositionCase {
    const char* name;
    std::vector<Vec2<int>> sizes;  // the first ticks first and sets the buffer up
};

void PrintTo(const CompositionCase& c, std::ostream* os) { *os << c.name; }

class Composition : public ::testing::TestWithParam<CompositionCase> {};

TEST_P(Composition, TheCameraTargetLandsWhereTheBufferStretchedOverTheDrawnViewPutsIt) {
    const CompositionCase& c = GetParam();
    HeadlessScreenSaver saver(&ScreenSaverFactoryMethod);
    std::vector<ViewId> ids;
    for (const Vec2<int> size : c.sizes) ids.push_back(saver.start(size));
    // One round: the last view drawn is the active one, and drawing it again needs no update.
    saver.tickAll();
    const ViewId drawn = ids.back();
    const Vec2<int> view = c.sizes.back();
    MorvaneApp& app = morvaneApp(saver);
    // Four fifths of the first view, each side truncated.
    const int bufferWidth = (4 * c.sizes.front().x) / 5, bufferHeight = (4 * c.sizes.front().y) / 5;

    placeTargetBox(app, Vec3<float>(20, -10, 5));
    parkPanels(app);
    saver.view(drawn).makeCurrent();
    app.draw();
    saver.view(drawn).present();
    const cinder::Surface8u window = saver.snapshot(drawn);
    saver.view(drawn).makeCurrent();
    const Texels texels = readBuffer(app);

    // The camera's picture spans the drawn view's viewport; its centre is the target's.
    const Centre inBuffer = bufferCentre(texels);
    ASSERT_GT(inBuffer.weight, 255.0 * 100) << "the box is in the buffer";
    EXPECT_NEAR(inBuffer.x, view.x / 2.0, 0.05);
    EXPECT_NEAR(inBuffer.y, view.y / 2.0, 0.05);

    // The buffer's first row at the top, stretched by the view's size over the buffer's in each
    // direction, which at these sizes is not five fourths. (Where the window is smaller than the
    // buffer, filtering without mipmaps skips texels, so the centre is a little less exact.)
    const Centre shown = windowCentre(window);
    EXPECT_NEAR(shown.x, view.x / 2.0 * view.x / bufferWidth, 0.15);
    EXPECT_NEAR(shown.y, view.y / 2.0 * view.y / bufferHeight, 0.15);
    EXPECT_LE(largestStretchDifference(window, texels), 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Views, Composition,
    ::testing::Values(CompositionCase{"OneView333x211", {{333, 211}}}, CompositionCase{"OneView337x209", {{337, 209}}},
                      CompositionCase{"SmallerSecondView", {{250, 200}, {150, 90}}},
                      CompositionCase{"NarrowerTallerSecondView", {{333, 211}, {180, 240}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Restart ----

TEST(Restart, ANewStartDrawsNewChoicesAndStartsTheCameraAndTheChainsAgain) {
    // Two starts in the two circling modes, with different colours and phases.
    const std::uint64_t firstTick = tickForSceneMode(0);
    std::uint64_t secondTick = firstTick + 1;
    while (referenceStartDraws(secondTick).sceneMode != 1 ||
           referenceStartDraws(secondTick).colorMode == referenceStartDraws(firstTick).colorMode)
        ++secondTick;

    HeadlessScreenSaver saver(&ScreenSaverFactoryMethod);
    {
        TickScope ticks(firstTick);
        const ViewId view = saver.start(96, 72);
        for (int i = 0; i < 30; ++i) saver.tick(view);
        const MorvaneApp& first = morvaneApp(saver);
        ASSERT_EQ(first.sceneMode, 0);
        ASSERT_EQ(first.cubeController->firstChain.size(), 31u);
        ASSERT_GT(first.orbitAngle, 0.04f);
        saver.stop(view);
    }

    TickScope ticks(secondTick);
    const ViewId again = saver.start(80, 60);
    saver.tick(again);
    const MorvaneApp& second = morvaneApp(saver);
    const StartDraws drawn = referenceStartDraws(secondTick);
    EXPECT_EQ(second.colorMode, drawn.colorMode);
    EXPECT_EQ(second.sceneMode, 1);
    const float phaseDraw = asFloatDraw(drawn.phaseOutput);
    EXPECT_EQ(second.orbitPhase, rounded(phaseDraw + phaseDraw));

    // The camera starts over: one step from 0 the other way, the height one step above 50.
    EXPECT_EQ(second.camEye, referenceCirclingEye(second.orbitPhase, 50.0f));
    EXPECT_EQ(second.orbitAngle, -0.0015f);
    EXPECT_EQ(second.camHeight, 50.01f);
    EXPECT_FALSE(second.camDescending);
    EXPECT_EQ(second.camera.getAspectRatio(), 80.0f / 60.0f);
    // New chains and a buffer for the new view.
    EXPECT_EQ(second.cubeController->firstChain.size(), 2u);
    EXPECT_EQ(second.fbo.getWidth(), 64);
    EXPECT_EQ(second.fbo.getHeight(), 48);
}

}  // namespace
