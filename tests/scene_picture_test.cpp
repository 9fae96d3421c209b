#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "CubeController.h"
#include "MorvaneApp.h"
#include "cinder/gl/gl.h"
#include "png_file.h"
#include "support/app_support.h"
#include "support/fixed_clock.h"
#include "support/headless_gl.h"
#include "support/layer_harness.h"
#include "support/panel_support.h"
#include "support/scene_support.h"
#include "support/slab_geometry.h"

using cinder::Vec3;
using namespace morvane::testing;

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;

// A start whose random colour has three clearly different channels, so its hue is unmistakable.
std::uint64_t tickForDistinctColour() {
    for (std::uint64_t tick = 1;; ++tick) {
        std::mt19937 generator(static_cast<std::uint32_t>(tick));
        float c[3];
        for (float& channel : c) channel = referenceFloat(generator) * 0.7f + 0.1f;
        std::sort(c, c + 3);
        if (c[1] - c[0] > 0.2f && c[2] - c[1] > 0.2f) return tick;
    }
}

// A pixel as a mix of the box colour and white: amount of colour a, of white b, and what is left over.
struct Decomposition {
    double colour, white, residual;
};

Decomposition decompose(const Rgb& pixel, const cinder::ColorT<float>& c) {
    const double p[3] = {pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0};
    const double k[3] = {c.r, c.g, c.b};
    // Least squares for p = a k + b (1, 1, 1).
    double kk = 0, k1 = 0, pk = 0, p1 = 0;
    for (int i = 0; i < 3; ++i) {
        kk += k[i] * k[i];
        k1 += k[i];
        pk += p[i] * k[i];
        p1 += p[i];
    }
    const double det = kk * 3 - k1 * k1;
    const double a = (pk * 3 - p1 * k1) / det;
    const double b = (kk * p1 - k1 * pk) / det;
    double residual = 0;
    for (int i = 0; i < 3; ++i) residual = std::max(residual, std::abs(a * k[i] + b - p[i]));
    return {a, b, residual};
}

}  // namespace

TEST(ScenePicture, GrownChainsShowAsShadedBoxesOfTheirColourOnWhite) {
    HeadlessGl gl(kWidth, kHeight, 4);
    const std::uint64_t tick = tickForDistinctColour();
    TickScope ticks(tick, 1);
    CubeController controller(5, 0);
    controller.setup();
    ASSERT_TRUE(controller.shader);
    for (int n = 0; n < 700; ++n) controller.update();
    ASSERT_FALSE(controller.secondChain.empty());

    // Aim at the middle of the first chain from a distance that shows most of it.
    Vec3<double> centre;
    Mat frame;
    for (const auto& box : controller.firstChain) {
        frame = frame * turnAndStep(*box);
        centre += frame.getTranslate() * (1.0 / controller.firstChain.size());
    }
    const Vec3<float> target(static_cast<float>(centre.x), static_cast<float>(centre.y),
                             static_cast<float>(centre.z));
    const cinder::CameraPersp camera =
        makeCamera(target + Vec3<float>(110, 90, 200), target, float(kWidth) / float(kHeight));

    cinder::gl::clear(cinder::ColorA(1, 1, 1, 1));
    controller.draw(camera, {});
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const cinder::Surface8u picture = gl.snapshot();
    if (const char* path = std::getenv("MORVANE_SCENE_PNG")) morvane::host::writePng(path, picture);

    int white = 0, box = 0, offHue = 0;
    std::map<int, int> shades;  // amount of box colour, in tenths
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = pixelAt(picture, x, y);
            if (p == Rgb{255, 255, 255}) {
                ++white;
                continue;
            }
            ++box;
            const Decomposition d = decompose(p, controller.cubeColor);
            if (d.residual > 0.025) ++offHue;
            ++shades[static_cast<int>(std::floor(d.colour * 10))];
        }
    const int pixels = kWidth * kHeight;
    EXPECT_GT(white, pixels / 5) << "the white background shows between the boxes";
    EXPECT_GT(box, pixels / 10) << "the chains fill a good part of the picture";
    EXPECT_EQ(offHue, 0) << "every box pixel is the box colour, lit and faded toward white";
    // Lit, turned-away and in-between faces: several clearly populated levels of the colour.
    const int levels = static_cast<int>(
        std::count_if(shades.begin(), shades.end(), [&](const auto& level) { return level.second > box / 50; }));
    EXPECT_GE(levels, 4);
    EXPECT_GE(shades.rbegin()->first - shades.begin()->first, 4) << "from dim faces to bright ones";
}

namespace {

// The fade the box shader gives a fragment at eye distance d, toward the white fog: none nearer than
// 30, growing with the square of the way from 30 to 500, and 0.8 from there on.
double fadeAt(double d) {
    const double t = std::clamp((d - 30.0) / 470.0, 0.0, 1.0);
    return 0.8 * t * t;
}

// One box facing the camera straight on, centred on its view axis, and as far from it as its four
// front corners are `distance`: it fills the whole view, and since every corner is equally far,
// every pixel of its face is drawn at that eye distance.
cinder::Surface8u faceAtDistance(CubeController& controller, HeadlessGl& gl, double distance) {
    CubeClass& box = *controller.firstChain.front();
    // Corners at (+-h, +-h, -D) from the eye with h = D are sqrt(3) D away, and the 60-degree view
    // takes in only +-0.58 D.
    const double depth = distance / std::sqrt(3.0);
    box.size = static_cast<float>(2 * depth);
    const float front = box.size * 0.07692308f / 2;
    const cinder::CameraPersp camera =
        makeCamera(Vec3<float>(0, 0, front + static_cast<float>(depth)), Vec3<float>(0, 0, 0));
    cinder::gl::clear(cinder::ColorA(1, 1, 1, 1), true);
    controller.draw(camera, {});
    return gl.snapshot();
}

}  // namespace

// The box shader's fade toward the fog colour, pixel by pixel at known eye distances: the lit colour
// a face has up close, mixed with white by 0.8 times the square of how far the face is from 30 to 500.
TEST(ScenePicture, BoxesFadeTowardWhiteByTheSquareOfTheirEyeDistance) {
    constexpr int kSize = 64;
    HeadlessGl gl(kSize, kSize);
    CubeController controller(0, 0);
    controller.setup();
    ASSERT_TRUE(controller.shader);
    ASSERT_EQ(controller.firstChain.size(), 1u);
    CubeClass& box = *controller.firstChain.front();
    // Untouched by the box's own draws: no turn, no step, no drift, no spin.
    box.rotation = box.translation = box.driftOffset = Vec3<float>(0, 0, 0);
    box.color = cinder::ColorT<float>(0.8f, 0.5f, 0.2f);

    // Nearer than 30 nothing fades: what the face shows there is its lit colour.
    const cinder::Surface8u near = faceAtDistance(controller, gl, 20);
    const Rgb lit = pixelAt(near, 0, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) ASSERT_EQ(pixelAt(near, x, y), lit) << x << "," << y;
    ASSERT_LT(lit[2], 100) << "a coloured face, far from the fog's white";

    for (const double distance : {29.0, 60.0, 120.0, 200.0, 265.0, 350.0, 450.0, 499.0, 700.0}) {
        SCOPED_TRACE(::testing::Message() << "eye distance " << distance);
        const cinder::Surface8u picture = faceAtDistance(controller, gl, distance);
        const double fade = fadeAt(distance);
        int wrong = 0;
        Rgb seen{};
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const Rgb p = pixelAt(picture, x, y);
                for (std::size_t c = 0; c < 3; ++c) {
                    const double expected = lit[c] * (1 - fade) + 255.0 * fade;
                    if (std::abs(p[c] - expected) > 1.5) {
                        ++wrong;
                        seen = p;
                    }
                }
            }
        EXPECT_EQ(wrong, 0) << "e.g. " << int(seen[0]) << " " << int(seen[1]) << " " << int(seen[2]) << " for "
                            << lit[0] * (1 - fade) + 255 * fade << " " << lit[1] * (1 - fade) + 255 * fade << " "
                            << lit[2] * (1 - fade) + 255 * fade;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {

// The nearest and farthest eye distance of any corner of any box of the scene: every fragment's
// distance lies between them, as the shader's distances are the corners', mixed.
std::pair<double, double> cornerDistances(const CubeController& controller, const Vec3<float>& eyePoint) {
    const Vec3<double> eye(eyePoint.x, eyePoint.y, eyePoint.z);
    double nearest = INFINITY, farthest = 0;
    for (const auto* chain : {&controller.firstChain, &controller.secondChain}) {
        Mat frame;
        for (const auto& box : *chain) {
            frame = frame * turnAndStep(*box);
            const Mat placed = frame * rotationAboutDiagonal(box->spinAngle) * uniformScale(box->scale);
            for (const Vec3<double>& corner : slabCorners(*box)) {
                const double d = (placed.transformPoint(corner) - eye).length();
                nearest = std::min(nearest, d);
                farthest = std::max(farthest, d);
            }
        }
    }
    return {nearest, farthest};
}

class EveryMode : public ::testing::TestWithParam<int> {};

}  // namespace

// The real screen saver in each of its modes, a second of frames as the program draws them on a view
// of its own, the panels away. Its boxes are red (colour mode 0), so that a box pixel's green is
// its fade alone: 255 times 0.8 times the square of its depth between 30 and 500.
TEST_P(EveryMode, ShowsAChainThatTurnsFadedByTheSquareOfItsDistance) {
    const int mode = GetParam();
    std::uint64_t tick = 0;
    while (referenceStartDraws(tick).colorMode != 0 || referenceStartDraws(tick).sceneMode != mode) ++tick;
    TickScope ticks(tick, 1);  // and every box the next tick: each draws its own
    FixedClock clock(kSomeDay);
    clock.advanceToSecond(30);
    constexpr int kWidth = 320, kHeight = 240, kFrames = 45;
    HeadlessScreenSaver saver(&ScreenSaverFactoryMethod);
    const HeadlessScreenSaver::ViewId view = saver.start(kWidth, kHeight);
    for (int frame = 0; frame < kFrames; ++frame) saver.tick(view);
    const MorvaneApp& app = morvaneApp(saver);
    ASSERT_EQ(app.sceneMode, mode);
    ASSERT_EQ(app.colorMode, 0);
    const CubeController& scene = *app.cubeController;
    ASSERT_EQ(scene.firstChain.size(), std::size_t(kFrames + 1));
    const cinder::Surface8u picture = saver.snapshot(view);
    if (const char* folder = std::getenv("MORVANE_SCENE_PNG_FOLDER"))
        morvane::host::writePng(std::string(folder) + "/mode-" + std::to_string(mode) + ".png", picture);

    // The chain turns: its boxes step every way, not one step over and over in a straight line.
    std::set<std::pair<float, float>> steps;
    for (const auto& box : scene.firstChain) steps.insert({box->translation.x, box->translation.y});
    EXPECT_EQ(steps.size(), 4u);

    // The scene: boxes on white, nothing black.
    int white = 0, black = 0, box = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = pixelAt(picture, x, y);
            white += p == Rgb{255, 255, 255};
            black += p == Rgb{0, 0, 0};
            box += p[0] > p[1] + 20 && p[1] == p[2];
        }
    EXPECT_GT(white, kWidth * kHeight / 3);
    EXPECT_EQ(black, 0);
    EXPECT_GT(box, kWidth * kHeight / 50);

    // Inside a face (the pixel and its eight neighbours alike, away from any edge), the green is the
    // fade of a fragment between the nearest and the farthest corner.
    const auto [nearest, farthest] = cornerDistances(scene, app.camera.getEyePoint());
    const double lowest = 255 * fadeAt(nearest) - 1.5, highest = 255 * fadeAt(farthest) + 1.5;
    int inside = 0, outside = 0, least = 255, most = 0;
    for (int y = 1; y + 1 < kHeight; ++y)
        for (int x = 1; x + 1 < kWidth; ++x) {
            const int green = pixelAt(picture, x, y)[1];
            if (green > 210) continue;
            bool alike = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) alike &= std::abs(pixelAt(picture, x + dx, y + dy)[1] - green) <= 1;
            if (!alike) continue;
            ++inside;
            least = std::min(least, green);
            most = std::max(most, green);
            outside += green < lowest || green > highest;
        }
    EXPECT_GT(inside, box / 4);
    EXPECT_EQ(outside, 0) << "green " << least << " to " << most << ", corners " << nearest << " to " << farthest
                          << " away: green " << lowest << " to " << highest;
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode, ::testing::Range(0, 5),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });
