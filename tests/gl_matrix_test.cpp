/*
 * Checks cinder's matrix helpers against the fixed-function projection and modelview stacks of a
 * real headless GL context, reading GL state back with glGet and comparing it with cinder's own
 * matrices. The fixture makes a 64x48 context and resets both stacks to identity before each test,
 * ending with the modelview selected, so every test starts from the same state. The tests cover
 * push and pop depth on each stack, the column-major layout that getModelView returns, the axis
 * order of rotate, which stack translate and rotate act on, how setMatrices loads a camera, and
 * how the window matrices map the plane z = 0 onto pixels.
 */
#include <array>

#include <gtest/gtest.h>

#include "cinder/Camera.h"
#include "cinder/gl/gl.h"
#include "support/headless_gl.h"

using cinder::Matrix44;
using cinder::Vec3;
using morvane::testing::glInteger;
namespace gl = cinder::gl;

namespace {

// Compares each component separately, so trigonometric rounding within 1e-5 still passes.
void expectNear(const Vec3<float>& actual, const Vec3<float>& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Walks the 16 floats in storage order, so a failure names the column-major slot m[i] that
// differs.
void expectMatrixNear(const Matrix44<float>& actual, const Matrix44<float>& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

class GlMatrices : public ::testing::Test {
protected:
    // Selects GL_MODELVIEW last, which tests that call glLoadIdentity or glTranslatef without
    // choosing a mode depend on.
    void SetUp() override {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // As a member, it is built before SetUp runs, so a context is current when SetUp issues its GL
    // calls.
    morvane::testing::HeadlessGl context{64, 48};
};

TEST_F(GlMatrices, PushAndPopCoverBothStacksAndLeaveTheModelViewCurrent) {
    glMatrixMode(GL_PROJECTION);
    glTranslatef(7, 0, 0);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0, 9, 0);
    glMatrixMode(GL_PROJECTION);  // the caller's selection does not matter

    gl::pushMatrices();
    // A depth of 2 on both stacks shows that pushMatrices pushed each of them, and GL_MATRIX_MODE
    // shows that it ends on the modelview even though the projection was selected.
    EXPECT_EQ(glInteger(GL_PROJECTION_STACK_DEPTH), 2);
    EXPECT_EQ(glInteger(GL_MODELVIEW_STACK_DEPTH), 2);
    EXPECT_EQ(glInteger(GL_MATRIX_MODE), GL_MODELVIEW);

    // Clobbers both matrices between push and pop, so the checks after the pop show that the
    // translations by 7 and 9 were restored rather than merely left untouched.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);

    gl::popMatrices();
    EXPECT_EQ(glInteger(GL_PROJECTION_STACK_DEPTH), 1);
    EXPECT_EQ(glInteger(GL_MODELVIEW_STACK_DEPTH), 1);
    EXPECT_EQ(glInteger(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(gl::getProjection().getTranslate(), Vec3<float>(7, 0, 0));
    EXPECT_EQ(gl::getModelView().getTranslate(), Vec3<float>(0, 9, 0));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlMatrices, PushAndPopModelViewLeaveTheProjectionStackAlone) {
    gl::pushModelView();
    EXPECT_EQ(glInteger(GL_MODELVIEW_STACK_DEPTH), 2);
    EXPECT_EQ(glInteger(GL_PROJECTION_STACK_DEPTH), 1);
    gl::popModelView();
    EXPECT_EQ(glInteger(GL_MODELVIEW_STACK_DEPTH), 1);
    EXPECT_EQ(glInteger(GL_MATRIX_MODE), GL_MODELVIEW);
}

TEST_F(GlMatrices, GetModelViewIsColumnMajorWithTheTranslationInElements12To14) {
    glTranslatef(1, 2, 3);
    glScalef(4, 5, 6);
    const Matrix44<float> m = gl::getModelView();
    // glTranslatef followed by glScalef gives T*S, so the diagonal holds the scales 4, 5, 6 and
    // elements 12 to 14 keep the translation 1, 2, 3 unscaled.
    const std::array<float, 16> expected{4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 6, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], expected[i]) << "element " << i;
}

TEST_F(GlMatrices, RotateTurnsAboutXThenYThenZOnTheCurrentMatrix) {
    struct Case {
        Vec3<float> degrees, point, expected;
    };
    // The rotation applied to a point is Rx(Ry(Rz(point))): the order x, y, z of the calls.
    const Case cases[] = {
        {{90, 90, 90}, {1, 0, 0}, {0, 0, 1}},
        {{90, 90, 90}, {0, 1, 0}, {0, -1, 0}},
        {{90, 0, 90}, {1, 0, 0}, {0, 0, 1}},
        {{0, 90, 90}, {0, 0, 1}, {1, 0, 0}},
        {{30, 0, 0}, {0, 1, 0}, {0, 0.8660254f, 0.5f}},
    };
    for (const Case& c : cases) {
        // Resets the matrix for every case because rotate multiplies onto the current matrix.
        glLoadIdentity();
        gl::rotate(c.degrees);
        // Trace for {90,90,90} and (1,0,0): Rz turns it to (0,1,0), Ry leaves it there, and Rx
        // turns it to (0,0,1).
        expectNear(gl::getModelView().transformPoint(c.point), c.expected);
    }
}

TEST_F(GlMatrices, TranslateMovesAlongTheAxesOfTheCurrentMatrix) {
    gl::rotate(Vec3<float>(0, 0, 90));
    gl::translate(Vec3<float>(1, 2, 3));
    // After the 90 degree turn about z, local x points along world y and local y along world -x,
    // so (1,2,3) ends up at (-2,1,3).
    expectNear(gl::getModelView().getTranslate(), Vec3<float>(-2, 1, 3));

    // With the projection selected, both act on it and leave the modelview alone.
    glMatrixMode(GL_PROJECTION);
    gl::translate(Vec3<float>(5, 0, 0));
    gl::rotate(Vec3<float>(0, 0, 90));
    expectNear(gl::getProjection().getTranslate(), Vec3<float>(5, 0, 0));
    // The projection is now T(5,0,0)*Rz(90): (1,0,0) turns to (0,1,0) and then moves to (5,1,0).
    expectNear(gl::getProjection().transformPoint(Vec3<float>(1, 0, 0)), Vec3<float>(5, 1, 0));
    expectNear(gl::getModelView().getTranslate(), Vec3<float>(-2, 1, 3));
}

TEST_F(GlMatrices, SetMatricesLoadsTheCameraAndLeavesTheViewportAlone) {
    cinder::CameraPersp camera;
    camera.setPerspective(60, 1.5f, 5, 1300);
    camera.lookAt(Vec3<float>(10, 20, 30), Vec3<float>(0, 0, 0), Vec3<float>(0, 1, 0));
    // A viewport unlike the context's 64x48 plus a projection selection, so setMatrices must
    // choose the modelview itself and keep 3,4,20,10.
    gl::setViewport(3, 4, 20, 10);
    glMatrixMode(GL_PROJECTION);

    gl::setMatrices(camera);
    EXPECT_EQ(glInteger(GL_MATRIX_MODE), GL_MODELVIEW);
    expectMatrixNear(gl::getProjection(), camera.getProjectionMatrix());
    expectMatrixNear(gl::getModelView(), camera.getModelViewMatrix());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 4);
    EXPECT_EQ(viewport[2], 20);
    EXPECT_EQ(viewport[3], 10);
}

// Where a point of the plane z = 0 lands in the window, y counted from the top, and its depth.
Vec3<float> windowPoint(float x, float y, int width, int height) {
    // The point has z = 0 and w = 1, so column 2 of the combined matrix drops out and each clip
    // row uses only columns 0, 1 and 3.
    const Matrix44<float> m = gl::getProjection() * gl::getModelView();
    const float clip[4] = {m.at(0, 0) * x + m.at(0, 1) * y + m.at(0, 3), m.at(1, 0) * x + m.at(1, 1) * y + m.at(1, 3),
                           m.at(2, 0) * x + m.at(2, 1) * y + m.at(2, 3), m.at(3, 0) * x + m.at(3, 1) * y + m.at(3, 3)};
    // The perspective divide gives coordinates in -1..1; x maps to 0..width, and y is flipped so
    // that +1 becomes row 0 at the top. Normalized (0,0) lands at (w/2, h/2).
    return {(clip[0] / clip[3] + 1) / 2 * width, (1 - clip[1] / clip[3]) / 2 * height, clip[2] / clip[3]};
}

TEST_F(GlMatrices, WindowMatricesMapThePlaneZZeroOntoTheViewTopLeftYDownOneUnitPerPoint) {
    // 300x4000 is the view that is taller than the far plane is deep, the case named in the depth
    // check below.
    const int sizes[][2] = {{64, 48}, {1920, 1080}, {300, 4000}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        gl::setMatricesWindowPersp(w, h);
        EXPECT_EQ(glInteger(GL_MATRIX_MODE), GL_MODELVIEW);
        // Both corners, an interior point, and the small offset (1,2), where a shift or scale
        // error of one unit would show.
        const float points[][2] = {{0, 0}, {float(w), float(h)}, {float(w) / 4, float(h) * 3 / 4}, {1, 2}};
        for (const auto& p : points) {
            const Vec3<float> at = windowPoint(p[0], p[1], w, h);
            // The tolerance grows with the height: 0.0048 for 48, 0.108 for 1080 and 0.4 for 4000.
            const float tolerance = 1e-4f * float(h);
            EXPECT_NEAR(at.x, p[0], tolerance) << w << "x" << h;
            EXPECT_NEAR(at.y, p[1], tolerance) << w << "x" << h;
            // Inside the depth range: the plane is drawn, even for views taller than the far plane is deep.
            EXPECT_GT(at.z, -1.0f);
            EXPECT_LT(at.z, 1.0f);
        }
    }
}

}  // namespace
