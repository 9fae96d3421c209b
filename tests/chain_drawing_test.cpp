/*
 * Checks CubeController::draw in a small headless GL context. The tests cover the values draw
 * computes: headPos is the first chain's end turned into the camera's axes, basePos is the view
 * translation, and camTargetPos eases toward headPos. They also cover the geometry captured
 * through GL feedback for every slab of both chains. They check that depth testing and depth
 * writes are forced on, and that the fog values and box colour reach the bound program. Last, they
 * check the GL state draw leaves for what is drawn after it. A controller is grown by calling
 * update. The test camera frames both chains using bounds found by multiplying each box's
 * turnAndStep matrices from the origin.
 */
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "CubeController.h"
#include "cinder/gl/gl.h"
#include "support/headless_gl.h"
#include "support/scene_support.h"
#include "support/slab_geometry.h"
#include "support/temp_dir.h"

using cinder::Vec3;
using namespace morvane::testing;

namespace {

// Each test gets its own 64 by 64 headless context through the gl member, so state one test leaves
// in GL does not reach the next.
class ChainDrawing : public ::testing::Test {
protected:
    // A controller with the shipped shader and a chain of `boxes` boxes.
    static std::unique_ptr<CubeController> grown(int boxes, int growthMode = 0) {
        auto controller = std::make_unique<CubeController>(3, growthMode);
        controller->setup();
        // The loop starts at 1, so grown(1) runs no update and the chain holds only what setup
        // made.
        for (int n = 1; n < boxes; ++n) controller->update();
        return controller;
    }

    static void expectNear(const Vec3<float>& actual, const Vec3<double>& expected) {
        // The tolerance grows with the expected point's distance from the origin: 1e-3 up to
        // length 1, and 0.4 for a point 400 away.
        const double tolerance = 1e-3 * std::max(1.0, Vec3<double>(expected).length());
        EXPECT_NEAR(actual.x, expected.x, tolerance);
        EXPECT_NEAR(actual.y, expected.y, tolerance);
        EXPECT_NEAR(actual.z, expected.z, tolerance);
    }

    HeadlessGl gl{64, 64};
};

// The chain's end expressed along the camera's right, up and backward axes.
Vec3<double> alongCameraAxes(const cinder::Camera& camera, const Vec3<double>& p) {
    // Only the 3 by 3 rotation rows are used and the translation is left out, so the result is the
    // direction of p in camera axes, not p's place in view space.
    const Mat view = toDouble(camera.getModelViewMatrix());
    return {view.at(0, 0) * p.x + view.at(0, 1) * p.y + view.at(0, 2) * p.z,
            view.at(1, 0) * p.x + view.at(1, 1) * p.y + view.at(1, 2) * p.z,
            view.at(2, 0) * p.x + view.at(2, 1) * p.y + view.at(2, 2) * p.z};
}

// A camera looking down -z at the middle of both chains from far enough out to see all of them.
cinder::CameraPersp cameraOverBothChains(const CubeController& controller) {
    // Starting the bounds at ±1e9 lets the first box's position replace them.
    Vec3<double> lowest(1e9, 1e9, 1e9), highest(-1e9, -1e9, -1e9);
    for (const auto* chain : {&controller.firstChain, &controller.secondChain}) {
        // The frame restarts at the identity for each chain, so the second chain's boxes are
        // placed from the origin like the first's.
        Mat frame;
        for (const auto& box : *chain) {
            frame = frame * turnAndStep(*box);
            const Vec3<double> p = frame.getTranslate();
            lowest = Vec3<double>(std::min(lowest.x, p.x), std::min(lowest.y, p.y), std::min(lowest.z, p.z));
            highest = Vec3<double>(std::max(highest.x, p.x), std::max(highest.y, p.y), std::max(highest.z, p.z));
        }
    }
    const Vec3<double> middle = (lowest + highest) * 0.5;
    // Half the larger extent, plus a slab's reach, seen within the 30 degrees either side of the view.
    const double reach = std::max(highest.x - lowest.x, highest.y - lowest.y) / 2 + 15;
    // Dividing by tan(30°) gives the distance at which the half extent fits the view's 30-degree
    // half angle, and 1.1 adds margin. For example, a 200-unit x extent gives reach 115 and about
    // 219 units before the z half extent and 15 are added.
    const double distance = reach / std::tan(std::numbers::pi / 6) * 1.1 + (highest.z - lowest.z) / 2 + 15;
    const Vec3<float> target(float(middle.x), float(middle.y), float(middle.z));
    // The eye sits straight out along +z from the middle, so the camera looks down -z with the
    // world's axes.
    return makeCamera(target + Vec3<float>(0, 0, float(distance)), target);
}

}  // namespace

TEST_F(ChainDrawing, HeadPosIsTheChainsEndForACameraWithTheWorldsAxes) {
    // Looking along -z with +y up, from anywhere: only the axes matter.
    const std::array<Vec3<float>, 3> eyes = {Vec3<float>(0, 0, 300), Vec3<float>(40, -25, 120),
                                             Vec3<float>(-300, 80, -50)};
    for (int boxes : {1, 30, 400}) {
        auto controller = grown(boxes);
        const Vec3<double> end = chainEnd(controller->firstChain);
        for (const Vec3<float>& eye : eyes) {
            SCOPED_TRACE(::testing::Message() << boxes << " boxes, eye " << eye.x << " " << eye.y << " " << eye.z);
            // The target one unit down -z keeps the view rotation at the identity, so headPos must
            // equal the world end and basePos must be minus the eye.
            controller->draw(makeCamera(eye, eye - Vec3<float>(0, 0, 1)), {});
            expectNear(controller->headPos, end);
            expectNear(controller->basePos, Vec3<double>(-eye.x, -eye.y, -eye.z));
        }
        if (boxes == 1) {
            // One turn and one step from the origin, along x or y.
            EXPECT_NEAR(std::abs(end.x) + std::abs(end.y), 10.5, 1e-6);
            EXPECT_EQ(end.z, 0.0);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// With a turned camera, headPos is the rotation part of the view applied to the end, and basePos
// is separately the view's translation.
TEST_F(ChainDrawing, HeadPosIsTheChainsEndTurnedIntoATurnedCamerasAxes) {
    auto controller = grown(250);
    const Vec3<double> end = chainEnd(controller->firstChain);
    const std::pair<Vec3<float>, Vec3<float>> cameras[] = {
        {{200, 100, 150}, {10, 0, -5}}, {{0, 40, -300}, {0, 0, 0}}, {{-90, -160, 20}, {30, 30, 30}}};
    for (const auto& [eye, target] : cameras) {
        SCOPED_TRACE(::testing::Message() << "eye " << eye.x << " " << eye.y << " " << eye.z);
        const cinder::CameraPersp camera = makeCamera(eye, target);
        controller->draw(camera, {});
        expectNear(controller->headPos, alongCameraAxes(camera, end));
        const Vec3<float> viewTranslation = camera.getModelViewMatrix().getTranslate();
        expectNear(controller->basePos, Vec3<double>(viewTranslation.x, viewTranslation.y, viewTranslation.z));
    }
}

TEST_F(ChainDrawing, DissolvingBoxesAndTheSecondChainLeaveHeadPosAlone) {
    // Growth mode 1 and 900 boxes give a nonempty second chain, which the assert requires.
    auto controller = grown(900, 1);
    ASSERT_FALSE(controller->secondChain.empty());
    const cinder::CameraPersp camera = makeCamera({50, 120, 260}, {0, 0, 0});
    controller->draw(camera, {});
    const Vec3<float> head = controller->headPos;

    for (const auto* chain : {&controller->firstChain, &controller->secondChain})
        for (const auto& box : *chain) {
            // Forty updates after startClear take each box well into its dissolve; headPos must
            // still come only from the first chain's steps.
            box->startClear();
            for (int i = 0; i < 40; ++i) box->update();
        }
    controller->draw(camera, {});
    EXPECT_EQ(controller->headPos, head);

    controller->secondChain.clear();
    controller->draw(camera, {});
    EXPECT_EQ(controller->headPos, head);
}

// Each draw moves the target by 0.001 of the way from its last value to headPos, starting at the
// origin: a head at (100, 0, 0) would give (0.1, 0, 0) after the first draw.
TEST_F(ChainDrawing, CamTargetPosEasesATenthOfAPercentTowardHeadPosPerDraw) {
    auto controller = grown(12);
    const cinder::CameraPersp camera = makeCamera({0, 0, 200}, {0, 0, 0});
    Vec3<float> expected(0, 0, 0);
    for (int draw = 1; draw <= 3; ++draw) {
        controller->draw(camera, {});
        const Vec3<float> h = controller->headPos;
        expected = Vec3<float>((h.x - expected.x) * 0.001f + expected.x, (h.y - expected.y) * 0.001f + expected.y,
                               (h.z - expected.z) * 0.001f + expected.z);
        // The camera reads the target four times an update; reading it moves nothing.
        for (int read = 1; read <= 4; ++read) EXPECT_EQ(controller->getCamTargetPos(), expected) << "draw " << draw;
    }
}

TEST_F(ChainDrawing, EmptyFirstChainPutsTheHeadAtTheOrigin) {
    auto controller = grown(30);
    controller->camTargetPos = Vec3<float>(100, -50, 20);
    controller->firstChain.clear();
    controller->draw(makeCamera({70, 20, 100}, {0, 0, 0}), {});
    EXPECT_EQ(controller->headPos, Vec3<float>(0, 0, 0));
    // With an empty first chain the head is the origin, so one draw moves (100, -50, 20) a
    // thousandth toward it, to (99.9, -49.95, 19.98).
    EXPECT_EQ(controller->getCamTargetPos(),
              Vec3<float>(-100.0f * 0.001f + 100.0f, 50.0f * 0.001f - 50.0f, -20.0f * 0.001f + 20.0f));
}

// Every slab of both chains where the steps before it put it: each chain is a path from the
// origin of the camera's frame, the second starting afresh, not from the first chain's end.
TEST_F(ChainDrawing, BothChainsStartAtTheOriginAndEverySlabLiesInItsBoxsFrame) {
    // The chains' shapes depend on the ticks TickScope sets; the asserted second-chain size of 29
    // holds only for these values.
    TickScope ticks(2024, 1);
    auto controller = grown(530);
    ASSERT_EQ(controller->secondChain.size(), 29u);
    const cinder::CameraPersp camera = cameraOverBothChains(*controller);
    const WindowMapping window{toDouble(camera.getProjectionMatrix()), 0, 0, 64, 64};
    const Mat view = toDouble(camera.getModelViewMatrix());

    // The capture buffer is 1 << 18 = 262,144 entries, which must hold every fed polygon of both
    // chains.
    const std::vector<FedPolygon> polygons = feedbackPolygons([&] { controller->draw(camera, {}); }, 1 << 18);

    const std::size_t boxes = controller->firstChain.size() + controller->secondChain.size();
    // Six faces of two triangles make twelve per box; a clipped triangle would change the count.
    ASSERT_EQ(polygons.size(), 12 * boxes) << "every box is twelve unclipped triangles";
    auto fed = polygons.begin();
    for (const auto* chain : {&controller->firstChain, &controller->secondChain}) {
        // Each chain starts again from the view matrix, which checks that the second chain starts
        // at the origin and not at the first chain's end.
        Mat frame = view;
        for (std::size_t k = 0; k < chain->size(); ++k, fed += 12) {
            const CubeClass& box = *(*chain)[k];
            frame = frame * turnAndStep(box);
            // Takes the box's twelve polygons in feed order, which assumes draw feeds the first
            // chain and then the second, box by box.
            const std::vector<FedPolygon> triangles(fed, fed + 12);
            // Window depth only separates points this far out at its ten-thousandths: weigh it up.
            ASSERT_LT(slabMismatch(triangles, expectedSlab(window, frame, box), 1e3), 2e-3)
                << (chain == &controller->firstChain ? "first" : "second") << " chain, box " << k;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The chains draw with the depth test and depth writes on, whatever the caller left: they hide
// behind what the depth buffer holds as nearer, and leave their own depths in it.
TEST_F(ChainDrawing, ChainsDrawWithDepthTestAndWritesOnWhateverTheCallerLeft) {
    TickScope ticks(99, 1);
    // With these ticks, 620 boxes give a second chain of 119, so both chains are in view.
    auto controller = grown(620);
    ASSERT_EQ(controller->secondChain.size(), 119u);
    const cinder::CameraPersp camera = cameraOverBothChains(*controller);
    // Clearing the left half's depth to 0, the nearest value, means any box pixel there can only
    // appear if draw turned the depth test off or never turned it on.
    constexpr int kSize = 64, kHidden = 32;  // the left half holds the nearest depth there is
    for (bool depthTest : {false, true})
        for (bool depthWrites : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "caller's depth test " << depthTest << ", writes " << depthWrites);
            cinder::gl::clear(cinder::ColorA(1, 1, 1, 1));
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, kHidden, kSize);
            glClearDepth(0.0);
            glClear(GL_DEPTH_BUFFER_BIT);
            // The clear value goes back to 1 so the next round's full clear resets the depth
            // buffer to the farthest value.
            glClearDepth(1.0);
            glDisable(GL_SCISSOR_TEST);
            // All four combinations of the caller's depth test and depth mask are tried, so the
            // result must not depend on either.
            depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
            glDepthMask(depthWrites ? GL_TRUE : GL_FALSE);

            controller->draw(camera, {});

            const cinder::Surface8u picture = gl.snapshot();
            std::vector<GLfloat> depth(kSize * kSize);
            glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
            int shown = 0, shownWithoutDepth = 0, hiddenShown = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const bool box = pixelAt(picture, x, y) != Rgb{255, 255, 255};
                    if (x < kHidden) {
                        hiddenShown += box;
                        continue;
                    }
                    shown += box;
                    // The row index is flipped because GL reads rows from the bottom while the
                    // snapshot is indexed from the top.
                    const GLfloat d = depth[std::size_t((kSize - 1 - y) * kSize + x)];
                    // Counts a mismatch either way: a box pixel whose depth is still the cleared
                    // 1, or a written depth with no box colour.
                    shownWithoutDepth += box != (d < 1.0f);
                }
            // At least 102 of the 4096 pixels must show boxes, or the other checks would pass on
            // an empty picture.
            EXPECT_GT(shown, kSize * kSize / 40) << "the chains are in view";
            EXPECT_EQ(hiddenShown, 0) << "box pixels where the depth buffer held something nearer";
            EXPECT_EQ(shownWithoutDepth, 0) << "box pixels without their depth, or depths without a box";
        }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// What the box shader can see while the chains draw: a program in its place shows the fog
// values and the box colour as its output, whatever fog the caller left.
TEST_F(ChainDrawing, FogValuesAndTheBoxColourReachTheBoundProgram) {
    TickScope ticks(99, 1);
    auto controller = grown(620);
    const auto channel = [](float c) { return static_cast<int>(std::lround(c * 255.0f)); };
    const cinder::ColorT<float> box = controller->cubeColor;
    struct Probe {
        const char* name;
        const char* output;
        std::array<int, 3> expected;
    };
    // Each output chosen to land on a whole 8-bit level: start -30, end -500, scale -1/470, white.
    const Probe probes[] = {
        {"fog start, end and scale", "vec3(-gl_Fog.start / 150.0, -gl_Fog.end / 1250.0, gl_Fog.scale * -282.0)",
         {51, 102, 153}},
        {"fog colour", "gl_Fog.color.rgb * vec3(0.2, 0.4, 0.6) * gl_Fog.color.a", {51, 102, 153}},
        {"box colour", "gl_Color.rgb", {channel(box.r), channel(box.g), channel(box.b)}},
    };
    TempDir sources;
    // The vertex stage passes gl_Color through, so the box colour set by draw reaches the fragment
    // stage unchanged.
    const auto vertex = std::make_shared<cinder::DataSource>(sources.write(
        "probe.vert", "#version 120\nvoid main() { gl_Position = ftransform(); gl_FrontColor = gl_Color; }\n"));
    const cinder::CameraPersp camera = cameraOverBothChains(*controller);
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        // Replacing the controller's shader makes draw bind the probe, so the frame shows what the
        // probe outputs.
        controller->shader = cinder::gl::GlslProg(
            vertex, std::make_shared<cinder::DataSource>(sources.write(
                        "probe.frag", std::string("#version 120\nvoid main() { gl_FragColor = vec4(") + probe.output +
                                          ", 1.0); }\n")));
        // GL's own fog defaults: start 0, end 1, black, exponential, off.
        const GLfloat black[4] = {0, 0, 0, 0};
        glFogf(GL_FOG_START, 0);
        glFogf(GL_FOG_END, 1);
        glFogfv(GL_FOG_COLOR, black);
        glFogi(GL_FOG_MODE, GL_EXP);
        glDisable(GL_FOG);
        // Resetting fog and the colour first means any values the probe shows must come from draw
        // itself.
        glColor4f(0, 0, 0, 1);  // and black as the current colour
        cinder::gl::clear(cinder::ColorA(1, 1, 1, 1));

        controller->draw(camera, {});

        const cinder::Surface8u picture = gl.snapshot();
        int shown = 0, wrong = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x) {
                const Rgb p = pixelAt(picture, x, y);
                if (p == Rgb{255, 255, 255}) continue;
                ++shown;
                // A channel may be off by one level for rounding; more than that counts as wrong.
                for (int c = 0; c < 3; ++c) wrong += std::abs(int(p[std::size_t(c)]) - probe.expected[std::size_t(c)]) > 1;
            }
        EXPECT_GT(shown, 64 * 64 / 40);
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The fog the scene leaves on never shows in what is drawn fixed-function after it, near or far.
TEST_F(ChainDrawing, FixedFunctionDrawAfterTheChainsKeepsItsColourAtAnyEyeDistance) {
    auto controller = grown(20);
    controller->draw(makeCamera({0, 0, 100}, {0, 0, 0}), {});
    ASSERT_TRUE(glIsEnabled(GL_FOG));
    // The distances lie around the fog magnitudes 30 and 500, at the near end and far beyond, so
    // any leftover fog blending would change some colour.
    const double distances[] = {1.5, 20, 29, 30, 31, 100, 470, 499, 500, 501, 1300, 5000, 20000};
    for (double d : distances) {
        SCOPED_TRACE(::testing::Message() << "eye distance " << d);
        cinder::gl::clear(cinder::ColorA(1, 1, 1, 1));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // With half-width 1 at the near plane 1, the view at distance d spans ±d, so a square of
        // half size d/2 covers the middle 32 by 32 pixels.
        glFrustum(-1, 1, -1, 1, 1, 50000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // A square over the middle half of the view, facing the eye at distance d.
        const double h = d / 2;
        glColor3f(0.2f, 0.6f, 0.4f);
        glBegin(GL_TRIANGLE_STRIP);
        glVertex3d(-h, -h, -d);
        glVertex3d(h, -h, -d);
        glVertex3d(-h, h, -d);
        glVertex3d(h, h, -d);
        glEnd();

        const cinder::Surface8u picture = gl.snapshot();
        int coloured = 0, other = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x) {
                const Rgb p = pixelAt(picture, x, y);
                // 0.2, 0.6 and 0.4 of 255 are exactly 51, 153 and 102; any fog blending would move
                // at least one channel off these.
                if (p == Rgb{51, 153, 102}) ++coloured;
                else if (p != Rgb{255, 255, 255}) ++other;
            }
        EXPECT_EQ(coloured, 32 * 32);
        EXPECT_EQ(other, 0);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ChainDrawing, ReturnsWithDepthOffNoProgramTheFogSetAndTheCallersMatrices) {
    // Covers an empty first chain, a single box, and a long chain in growth mode 2.
    for (int boxes : {0, 1, 700}) {
        SCOPED_TRACE(::testing::Message() << boxes << " boxes");
        auto controller = grown(std::max(boxes, 1), 2);
        if (boxes == 0) controller->firstChain.clear();

        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDisable(GL_FOG);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 2, 50);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 2, -20);
        // The extra pushed matrix makes the stack deeper than one, so an unbalanced push or pop in
        // draw would show in the depth comparison; it is popped at the end of each round.
        glPushMatrix();
        glRotatef(20, 0, 0, 1);
        const Mat projection = toDouble(cinder::gl::getProjection());
        const Mat modelView = currentModelView();
        const StackDepths depths = stackDepths();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);

        controller->draw(makeCamera({10, 300, 200}, {0, 0, 0}), {});

        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Draw leaves the depth test, depth writes and the program off, even though the caller had
        // depth on.
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        GLboolean depthWrites = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
        EXPECT_FALSE(depthWrites);
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0);

        // The linear fog from -30 to -500 in white, with the fastest hint, stays enabled after
        // draw even though the caller had fog off.
        EXPECT_TRUE(glIsEnabled(GL_FOG));
        GLint fogMode = 0, fogHint = 0;
        glGetIntegerv(GL_FOG_MODE, &fogMode);
        glGetIntegerv(GL_FOG_HINT, &fogHint);
        EXPECT_EQ(fogMode, GL_LINEAR);
        EXPECT_EQ(fogHint, GL_FASTEST);
        GLfloat fogStart = 0, fogEnd = 0, fogColour[4] = {};
        glGetFloatv(GL_FOG_START, &fogStart);
        glGetFloatv(GL_FOG_END, &fogEnd);
        glGetFloatv(GL_FOG_COLOR, fogColour);
        EXPECT_EQ(fogStart, -30.0f);
        EXPECT_EQ(fogEnd, -500.0f);
        EXPECT_EQ(std::vector<GLfloat>(fogColour, fogColour + 4), (std::vector<GLfloat>{1, 1, 1, 1}));

        // The matrix mode, stack depths, both matrices and the viewport must come back exactly as
        // the caller left them.
        EXPECT_EQ(matrixMode(), GL_MODELVIEW);
        EXPECT_EQ(stackDepths(), depths);
        EXPECT_EQ(maxDifference(toDouble(cinder::gl::getProjection()), projection), 0.0);
        EXPECT_EQ(maxDifference(currentModelView(), modelView), 0.0);
        GLint viewportAfter[4];
        glGetIntegerv(GL_VIEWPORT, viewportAfter);
        EXPECT_TRUE(std::equal(viewport, viewport + 4, viewportAfter));
        glPopMatrix();
    }
}
