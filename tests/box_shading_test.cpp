// The box shader as the scene uses it, on single boxes at chosen places: its lights belong to the
// viewer and its fade to the distance from the eye, so a box looks the same from every side and
// in every part of the view.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "cinder/Camera.h"
#include "cinder/app/App.h"
#include "cinder/gl/GlslProg.h"
#include "cinder/gl/gl.h"
#include "support/headless_gl.h"

using cinder::Vec3;
using namespace morvane::testing;

namespace {

constexpr int kSize = 64;
const cinder::ColorT<float> kBoxColour(0.8f, 0.3f, 0.1f);

class BoxShading : public ::testing::Test {
protected:
    BoxShading() {
        // The fog the scene sets before it draws its chains, which the shader reads.
        const GLfloat white[4] = {1, 1, 1, 1};
        glFogfv(GL_FOG_COLOR, white);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogi(GL_FOG_START, -30);
        glFogi(GL_FOG_END, -500);
        cinder::gl::enableDepthRead(true);
        cinder::gl::enableDepthWrite(true);
    }

    static cinder::CameraPersp camera(const Vec3<float>& eye, const Vec3<float>& target, const Vec3<float>& up) {
        cinder::CameraPersp c;
        c.setPerspective(60.0f, 1.0f, 5.0f, 1300.0f);
        c.lookAt(eye, target, up);
        return c;
    }

    // Draws the boxes under the shipped shader on white and returns the picture.
    template <typename DrawBoxes>
    cinder::Surface8u shaded(const cinder::Camera& cam, DrawBoxes drawBoxes) {
        cinder::gl::clear(cinder::ColorA(1, 1, 1, 1), true);
        cinder::gl::setMatrices(cam);
        glColor4f(kBoxColour.r, kBoxColour.g, kBoxColour.b, 1.0f);
        shader.bind();
        drawBoxes();
        cinder::gl::GlslProg::unbind();
        return gl.snapshot();
    }

    // The pixel a point of the scene lands on under the camera, y counted from the top.
    static Rgb pixelOf(const cinder::Surface8u& picture, const cinder::Camera& cam, const Vec3<float>& point) {
        const Vec3<float> eye = cam.getModelViewMatrix().transformPoint(point);
        const cinder::Matrix44<float> p = cam.getProjectionMatrix();
        const float w = -eye.z;
        const float ndcX = (p.at(0, 0) * eye.x + p.at(0, 2) * eye.z) / w;
        const float ndcY = (p.at(1, 1) * eye.y + p.at(1, 2) * eye.z) / w;
        const int x = static_cast<int>(std::floor((ndcX + 1) / 2 * kSize));
        const int y = static_cast<int>(std::floor((1 - ndcY) / 2 * kSize));
        return pixelAt(picture, x, y);
    }

    static bool near(const Rgb& a, const Rgb& b, int tolerance = 1) {
        for (std::size_t c = 0; c < 3; ++c)
            if (std::abs(int(a[c]) - int(b[c])) > tolerance) return false;
        return true;
    }

    HeadlessGl gl{kSize, kSize};
    cinder::gl::GlslProg shader{cinder::app::App::loadResource("cube.vert"),
                                cinder::app::App::loadResource("cube.frag")};
};

std::string text(const Rgb& p) {
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

}  // namespace

// A cube seen square-on from each of its six sides, nearer than the fade begins: the face turned
// toward the eye shades alike whichever of the cube's faces it is.
TEST_F(BoxShading, TheFaceTurnedTowardTheEyeShadesAlikeFromEverySide) {
    const struct {
        const char* side;
        Vec3<float> eye, up;
    } sides[] = {
        {"+z", {0, 0, 20}, {0, 1, 0}},  {"-z", {0, 0, -20}, {0, 1, 0}}, {"+x", {20, 0, 0}, {0, 1, 0}},
        {"-x", {-20, 0, 0}, {0, 1, 0}}, {"+y", {0, 20, 0}, {0, 0, -1}}, {"-y", {0, -20, 0}, {0, 0, 1}},
    };
    const Vec3<float> centre(0, 0, 0);
    Rgb first{};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.side);
        const auto cam = camera(side.eye, centre, side.up);
        const auto picture = shaded(cam, [] { cinder::gl::drawCube({0, 0, 0}, {10, 10, 10}); });
        const Rgb facing = pixelAt(picture, kSize / 2, kSize / 2);
        ASSERT_NE(facing, (Rgb{255, 255, 255})) << "the cube is not in the middle of the view";
        if (&side == &sides[0]) first = facing;
        EXPECT_TRUE(near(facing, first)) << text(facing) << " from " << side.side << ", " << text(first) << " from +z";
    }
    // Lit, not flat: a cube turned a little about the view's vertical shows its faces in two shades.
    const auto cam = camera({0, 0, 20}, centre, {0, 1, 0});
    const auto picture = shaded(cam, [] {
        glRotatef(35, 0, 1, 0);
        cinder::gl::drawCube({0, 0, 0}, {10, 10, 10});
    });
    EXPECT_FALSE(near(pixelAt(picture, kSize / 2 - 11, kSize / 2), pixelAt(picture, kSize / 2 + 8, kSize / 2), 3));
}

// Two slabs as far from the eye, one straight ahead and one 25 degrees off to the side, both facing
// the same way in the eye's frame: they fade alike, and both more than the same slab close by.
TEST_F(BoxShading, TheFadeFollowsTheDistanceFromTheEyeNotTheDepthAlongTheView) {
    const auto cam = camera({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    const float distance = 300.0f;
    const float angle = 25.0f * std::numbers::pi_v<float> / 180.0f;
    const Vec3<float> ahead(0, 0, -distance);
    const Vec3<float> aside(distance * std::sin(angle), 0, -distance * std::cos(angle));
    const Vec3<float> slab(30, 30, 1);

    const auto far = shaded(cam, [&] {
        cinder::gl::drawCube(ahead, slab);
        cinder::gl::drawCube(aside, slab);
    });
    const Rgb straight = pixelOf(far, cam, ahead);
    const Rgb sideways = pixelOf(far, cam, aside);
    ASSERT_NE(straight, (Rgb{255, 255, 255}));
    ASSERT_NE(sideways, (Rgb{255, 255, 255}));
    EXPECT_TRUE(near(straight, sideways)) << text(straight) << " straight ahead, " << text(sideways) << " to the side";

    const Vec3<float> close(0, 0, -20);
    const auto near_ = shaded(cam, [&] { cinder::gl::drawCube(close, slab); });
    const Rgb unfaded = pixelOf(near_, cam, close);
    EXPECT_GT(int(straight[2]), int(unfaded[2]) + 20) << text(straight) << " far, " << text(unfaded) << " close by";
}

// A dissolving box is drawn under a shrinking scale: seen square-on, a box scaled to a quarter
// shades exactly like a box drawn that small, and does not light up as it shrinks.
TEST_F(BoxShading, AShrunkenBoxShadesLikeAWholeOne) {
    const auto cam = camera({0, 0, 20}, {0, 0, 0}, {0, 1, 0});
    const auto whole = shaded(cam, [] { cinder::gl::drawCube({0, 0, 0}, {10, 10, 10}); });
    const Rgb expected = pixelAt(whole, kSize / 2, kSize / 2);
    ASSERT_NE(expected, (Rgb{255, 255, 255}));
    for (double scale : {0.5, 0.25, 0.1}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        const auto shrunk = shaded(cam, [scale] {
            glScaled(scale, scale, scale);
            cinder::gl::drawCube({0, 0, 0}, Vec3<float>(10, 10, 10) * static_cast<float>(1 / scale));
        });
        const Rgb seen = pixelAt(shrunk, kSize / 2, kSize / 2);
        EXPECT_TRUE(near(seen, expected)) << text(seen) << " shrunk, " << text(expected) << " whole";
    }
}
