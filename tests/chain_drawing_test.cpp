#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "CubeController.h"
#include "cinder/gl/gl.h"
#include "support/headless_gl.h"
#include "support/scene_support.h"

using cinder::Quaternion;
using cinder::Vec3;
using namespace morvane::testing;

namespace {

class ChainDrawing : public ::testing::Test {
protected:
    // A controller with the shipped shader and a chain of `boxes` boxes.
    static std::unique_ptr<CubeController> grown(int boxes, int growthMode = 0) {
        auto controller = std::make_unique<CubeController>(3, growthMode);
        controller->setup();
        for (int n = 1; n < boxes; ++n) controller->update();
        return controller;
    }

    static void expectNear(const Vec3<float>& actual, const Vec3<double>& expected) {
        const double tolerance = 1e-3 * std::max(1.0, Vec3<double>(expected).length());
        EXPECT_NEAR(actual.x, expected.x, tolerance);
        EXPECT_NEAR(actual.y, expected.y, tolerance);
        EXPECT_NEAR(actual.z, expected.z, tolerance);
    }

    HeadlessGl gl{64, 64};
};

// The chain's end expressed along the camera's right, up and backward axes.
Vec3<double> alongCameraAxes(const cinder::Camera& camera, const Vec3<double>& p) {
    const Mat view = toDouble(camera.getModelViewMatrix());
    return {view.at(0, 0) * p.x + view.at(0, 1) * p.y + view.at(0, 2) * p.z,
            view.at(1, 0) * p.x + view.at(1, 1) * p.y + view.at(1, 2) * p.z,
            view.at(2, 0) * p.x + view.at(2, 1) * p.y + view.at(2, 2) * p.z};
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
    auto controller = grown(900, 1);
    ASSERT_FALSE(controller->secondChain.empty());
    const cinder::CameraPersp camera = makeCamera({50, 120, 260}, {0, 0, 0});
    controller->draw(camera, {});
    const Vec3<float> head = controller->headPos;

    for (const auto* chain : {&controller->firstChain, &controller->secondChain})
        for (const auto& box : *chain) {
            box->startClear();
            for (int i = 0; i < 40; ++i) box->update();
        }
    controller->draw(camera, {});
    EXPECT_EQ(controller->headPos, head);

    controller->secondChain.clear();
    controller->draw(camera, {});
    EXPECT_EQ(controller->headPos, head);
}

TEST_F(ChainDrawing, CamTargetPosEasesATenthOfAPercentTowardHeadPosPerDraw) {
    auto controller = grown(12);
    const cinder::CameraPersp camera = makeCamera({0, 0, 200}, {0, 0, 0});
    Vec3<float> expected(0, 0, 0);
    for (int draw = 1; draw <= 3; ++draw) {
        controller->draw(camera, {});
        const Vec3<float> h = controller->headPos;
        expected = Vec3<float>((h.x - expected.x) * 0.001f + expected.x, (h.y - expected.y) * 0.001f + expected.y,
                               (h.z - expected.z) * 0.001f + expected.z);
        EXPECT_EQ(controller->getCamTargetPos(), expected) << "draw " << draw;
    }
    EXPECT_EQ(controller->getCamTargetPos(), controller->getCamTargetPos());
}

TEST_F(ChainDrawing, EmptyFirstChainPutsTheHeadAtTheOrigin) {
    auto controller = grown(30);
    controller->camTargetPos = Vec3<float>(100, -50, 20);
    controller->firstChain.clear();
    controller->draw(makeCamera({70, 20, 100}, {0, 0, 0}), {});
    EXPECT_EQ(controller->headPos, Vec3<float>(0, 0, 0));
    EXPECT_EQ(controller->getCamTargetPos(),
              Vec3<float>(-100.0f * 0.001f + 100.0f, 50.0f * 0.001f - 50.0f, -20.0f * 0.001f + 20.0f));
}

TEST_F(ChainDrawing, OrientationChangesNothing) {
    auto controller = grown(200);
    const cinder::CameraPersp camera = makeCamera({0, 0, 150}, {0, 0, 0});
    std::vector<cinder::Surface8u> pictures;
    std::vector<Vec3<float>> heads;
    for (const Quaternion<float>& q : {Quaternion<float>(), Quaternion<float>(0.3f, 0.5f, -0.2f, 0.7f)}) {
        cinder::gl::clear(cinder::ColorA(1, 1, 1, 1));
        controller->draw(camera, q);
        pictures.push_back(gl.snapshot());
        heads.push_back(controller->headPos);
    }
    EXPECT_EQ(heads[0], heads[1]);
    EXPECT_TRUE(std::equal(pictures[0].getData(), pictures[0].getData() + pictures[0].getRowBytes() * 64,
                           pictures[1].getData()));
}

TEST_F(ChainDrawing, ReturnsWithDepthOffNoProgramTheFogSetAndTheCallersMatrices) {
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
        glPushMatrix();
        glRotatef(20, 0, 0, 1);
        const Mat projection = toDouble(cinder::gl::getProjection());
        const Mat modelView = currentModelView();
        const StackDepths depths = stackDepths();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);

        controller->draw(makeCamera({10, 300, 200}, {0, 0, 0}), {});

        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        GLboolean depthWrites = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
        EXPECT_FALSE(depthWrites);
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0);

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
