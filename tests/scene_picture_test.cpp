#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "CubeController.h"
#include "cinder/gl/gl.h"
#include "png_file.h"
#include "support/headless_gl.h"
#include "support/scene_support.h"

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
