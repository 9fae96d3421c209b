#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <memory>
#include <vector>

#include "CubeClass.h"
#include "MorvaneApp.h"
#include "cinder/Color.h"
#include "cinder/Surface.h"
#include "cinder/gl/gl.h"
#include "support/app_support.h"
#include "support/headless_gl.h"
#include "support/layer_harness.h"

using namespace morvane::testing;
using cinder::ColorT;
using cinder::Vec3;

namespace {

// Sizes divisible by five, so the buffer is exactly four fifths of the view (200 x 160).
constexpr int kWidth = 250;
constexpr int kHeight = 200;

const ColorT<float> kRed(0.8f, 0, 0);
const ColorT<float> kGreen(0, 0.8f, 0);
const ColorT<float> kBlue(0, 0, 0.8f);

enum class Hue { White, Red, Green, Blue, Other };

// Clearly one lit primary, or exact white; blended edges count as neither.
Hue hueOf(const Rgb& p) {
    if (p == Rgb{255, 255, 255}) return Hue::White;
    if (p[0] > 150 && p[1] < 60 && p[2] < 60) return Hue::Red;
    if (p[1] > 150 && p[0] < 60 && p[2] < 60) return Hue::Green;
    if (p[2] > 150 && p[0] < 60 && p[1] < 60) return Hue::Blue;
    return Hue::Other;
}

struct Blob {
    int count = 0;
    double x = 0, y = 0;  // centre, in window points from the top-left corner
};

Blob blobOf(const cinder::Surface8u& picture, Hue hue) {
    Blob blob;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (hueOf(pixelAt(picture, x, y)) == hue) {
                ++blob.count;
                blob.x += x + 0.5;
                blob.y += y + 0.5;
            }
    if (blob.count) {
        blob.x /= blob.count;
        blob.y /= blob.count;
    }
    return blob;
}

int nonWhitePixels(const cinder::Surface8u& picture) {
    int count = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (pixelAt(picture, x, y) != Rgb{255, 255, 255}) ++count;
    return count;
}

struct PlacedBox {
    Vec3<float> position;
    ColorT<float> colour;
};

// The real screen saver on one view after its first frame, with the panels parked beyond the
// right edge; a test then sets the chains and the camera and composes frames itself.
class FrameComposition : public ::testing::Test {
protected:
    void SetUp() override {
        mView = mSaver.start(kWidth, kHeight);
        mSaver.tick(mView);
        MorvaneApp& a = app();
        a.timeInfo.tm_sec = 30;  // inside both away windows
        a.clockPanelX = a.titlePanelX = -150.0f;
        a.clockPanelOut = true;
    }

    MorvaneApp& app() { return morvaneApp(mSaver); }

    // Unturned boxes, so every slab faces +z; each chain is a path from the origin.
    void setChain(CubeController::Chain& chain, const std::vector<PlacedBox>& boxes) {
        chain.clear();
        Vec3<float> at(0, 0, 0);
        for (const PlacedBox& placed : boxes) {
            auto box = std::make_unique<CubeClass>(placed.colour);
            box->rotation = Vec3<float>(0, 0, 0);
            box->translation = placed.position - at;
            at = placed.position;
            chain.push_back(std::move(box));
        }
    }

    // The camera as the trailing modes place it: out along +z from the target, +y up.
    void lookAt(const Vec3<float>& target) {
        app().camera.lookAt(target + Vec3<float>(0, 0, 100), target, Vec3<float>(0, 1, 0));
    }

    // One redraw of the view, as the layer runs it, and the window's pixels.
    cinder::Surface8u compose() {
        mSaver.view(mView).makeCurrent();
        app().draw();
        mSaver.view(mView).present();
        return mSaver.snapshot(mView);
    }

    HeadlessScreenSaver mSaver{&ScreenSaverFactoryMethod};
    HeadlessScreenSaver::ViewId mView = 0;
};

TEST_F(FrameComposition, EmptyChainsGiveAPlainWhiteWindow) {
    app().cubeController->firstChain.clear();
    app().cubeController->secondChain.clear();
    const cinder::Surface8u picture = compose();
    EXPECT_EQ(nonWhitePixels(picture), 0);
}

TEST_F(FrameComposition, BoxAtTheCameraTargetAppearsAtFiveEighthsAcrossAndDown) {
    for (const Vec3<float> target : {Vec3<float>(0, 0, 0), Vec3<float>(30, -20, 10)}) {
        setChain(app().cubeController->firstChain, {{target, kRed}});
        app().cubeController->secondChain.clear();
        lookAt(target);
        const Blob box = blobOf(compose(), Hue::Red);
        ASSERT_GT(box.count, 400);
        EXPECT_NEAR(box.x, 0.625 * kWidth, 1.0);
        EXPECT_NEAR(box.y, 0.625 * kHeight, 1.0);
    }
}

TEST_F(FrameComposition, AboveTheTargetShowsBelowItWhileRightStaysRight) {
    setChain(app().cubeController->firstChain, {{{0, 0, 0}, kRed}, {{0, 20, 0}, kGreen}});
    setChain(app().cubeController->secondChain, {{{20, 0, 0}, kBlue}});
    lookAt({0, 0, 0});
    const cinder::Surface8u picture = compose();
    const Blob target = blobOf(picture, Hue::Red), above = blobOf(picture, Hue::Green),
               right = blobOf(picture, Hue::Blue);
    ASSERT_GT(target.count, 400);
    ASSERT_GT(above.count, 400);
    ASSERT_GT(right.count, 400);

    // 20 units at 100 away are about 34.8 pixels of the camera's picture, enlarged by 5/4.
    const double shift = 1.25 * 20 * (kHeight / 2.0) / (std::tan(std::numbers::pi / 6) * 99.42);
    EXPECT_NEAR(above.x, target.x, 1.0);
    EXPECT_NEAR(above.y - target.y, shift, 1.5);
    EXPECT_NEAR(right.y, target.y, 1.0);
    EXPECT_NEAR(right.x - target.x, shift, 1.5);
}

// Normalised device coordinates of a point under the camera.
Vec3<float> deviceCoordinates(const cinder::Camera& camera, const Vec3<float>& p) {
    const cinder::Matrix44<float> m = camera.getProjectionMatrix() * camera.getModelViewMatrix();
    const float w = m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 2) * p.z + m.at(3, 3);
    const Vec3<float> clip = m.transformPoint(p);
    return {clip.x / w, clip.y / w, clip.z / w};
}

TEST_F(FrameComposition, TheRightAndTopFifthOfTheCamerasViewNeverReachTheWindow) {
    lookAt({0, 0, 0});
    const float unitsPerPixel = std::tan(std::numbers::pi_v<float> / 6) * 100 / (kHeight / 2.0f);
    // Box centres 100 pixels right of and 80 pixels above the picture's centre.
    const Vec3<float> right(100 * unitsPerPixel, 0, 0), top(0, 80 * unitsPerPixel, 0), corner(right.x, top.y, 0);
    setChain(app().cubeController->firstChain, {{right, kRed}, {top, kGreen}});
    setChain(app().cubeController->secondChain, {{corner, kBlue}});

    // Every corner of every slab lies in the camera's view, right of 3/5 or above 3/5 of it.
    const MorvaneApp& a = app();
    for (const Vec3<float>& centre : {right, top, corner})
        for (float dx : {-7.5f, 7.5f})
            for (float dy : {-7.5f, 7.5f}) {
                const Vec3<float> ndc = deviceCoordinates(a.camera, centre + Vec3<float>(dx, dy, 0.58f));
                EXPECT_LT(ndc.x, 1.0f);
                EXPECT_LT(ndc.y, 1.0f);
                EXPECT_TRUE(ndc.x > 0.6f || ndc.y > 0.6f) << ndc.x << ", " << ndc.y;
            }

    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(nonWhitePixels(compose()), 0) << "frame " << frame;

    // Moved 30 pixels left and down, the same boxes are there.
    const Vec3<float> back(-30 * unitsPerPixel, -30 * unitsPerPixel, 0);
    setChain(app().cubeController->firstChain, {{right + back, kRed}, {top + back, kGreen}});
    setChain(app().cubeController->secondChain, {{corner + back, kBlue}});
    const cinder::Surface8u moved = compose();
    EXPECT_GT(blobOf(moved, Hue::Red).count, 100);
    EXPECT_GT(blobOf(moved, Hue::Green).count, 100);
    EXPECT_GT(blobOf(moved, Hue::Blue).count, 100);
}

TEST_F(FrameComposition, ShowsTheBuffersColoursExactlyWhateverColourTheLastBoxLeft) {
    // The blue box is drawn last and leaves its colour current.
    setChain(app().cubeController->firstChain, {{{0, 0, 0}, kRed}});
    setChain(app().cubeController->secondChain, {{{20, 0, 0}, kBlue}});
    lookAt({0, 0, 0});
    const cinder::Surface8u picture = compose();

    // The buffer's pixels, rows from the bottom (its first row is the picture's bottom).
    const int bw = app().fbo.getWidth(), bh = app().fbo.getHeight();
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(bw) * bh * 3);
    const cinder::gl::Texture& texture = app().fbo.getTexture(0);
    texture.bind();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    texture.unbind();
    auto texel = [&](int x, int row) {
        const std::size_t i = (static_cast<std::size_t>(row) * bw + x) * 3;
        return Rgb{texels[i], texels[i + 1], texels[i + 2]};
    };

    // The middle of the red slab, at the middle of the camera's picture (not of the buffer,
    // which keeps only its lower-left part): a patch of equal texels, shown as that very colour.
    const int cx = kWidth / 2, row = kHeight / 2;
    const Rgb red = texel(cx, row);
    ASSERT_EQ(hueOf(red), Hue::Red);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) ASSERT_EQ(texel(cx + dx, row + dy), red);
    EXPECT_EQ(pixelAt(picture, kWidth * 5 / 8, kHeight * 5 / 8), red);

    // The white background stays white, not tinted by the last box's blue.
    EXPECT_EQ(texel(2, 2), (Rgb{255, 255, 255}));
    EXPECT_EQ(pixelAt(picture, 2, 2), (Rgb{255, 255, 255}));
    EXPECT_EQ(pixelAt(picture, kWidth - 3, kHeight - 3), (Rgb{255, 255, 255}));
    EXPECT_GT(blobOf(picture, Hue::Blue).count, 400);
}

TEST_F(FrameComposition, TheBuffersDepthIsClearedAtEveryDrawWhateverDepthWritesWereLeft) {
    for (const bool writesLeftOn : {true, false}) {
        SCOPED_TRACE(writesLeftOn ? "depth writes left on" : "depth writes left off");
        // A near box leaves its depth over the middle of the buffer.
        setChain(app().cubeController->firstChain, {{{0, 0, 40}, kRed}});
        app().cubeController->secondChain.clear();
        lookAt({0, 0, 0});
        ASSERT_EQ(hueOf(pixelAt(compose(), kWidth * 5 / 8, kHeight * 5 / 8)), Hue::Red);

        // The next frame has only a farther box there, which the old depth would hide.
        setChain(app().cubeController->firstChain, {{{0, 0, 0}, kGreen}});
        mSaver.view(mView).makeCurrent();
        glDepthMask(writesLeftOn ? GL_TRUE : GL_FALSE);
        app().draw();
        mSaver.view(mView).present();
        const cinder::Surface8u picture = mSaver.snapshot(mView);
        EXPECT_EQ(hueOf(pixelAt(picture, kWidth * 5 / 8, kHeight * 5 / 8)), Hue::Green);
        EXPECT_GT(blobOf(picture, Hue::Green).count, 400);
    }
}

}  // namespace
