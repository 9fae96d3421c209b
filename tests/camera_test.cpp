/*
 * Checks cinder's CameraPersp against the textbook camera maths. lookAt must keep the eye, turn
 * the direction to the target into a unit vector and normalise the up vector. The model-view
 * matrix must have the right, up and backward axes as its rows and minus their dot products with
 * the eye as its translation, so the eye maps to the origin and the target maps onto -z. The
 * projection matrix must be the usual perspective matrix built from fov, aspect and the two clip
 * planes.
 */
#include <cmath>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "cinder/Camera.h"

using cinder::CameraPersp;
using cinder::Matrix44;
using cinder::Vec3;

namespace {

// Compares one component at a time within the tolerance, so float rounding in the normalising and
// the trigonometry does not fail the test.
void expectNear(const Vec3<float>& actual, const Vec3<float>& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The first three entries of a row of the matrix.
Vec3<float> row(const Matrix44<float>& m, int r) { return {m.at(r, 0), m.at(r, 1), m.at(r, 2)}; }

// The target minus the eye is (0, 0, -10), which becomes (0, 0, -1); the up (0, 5, 0) becomes (0,
// 1, 0).
TEST(Camera, LookAtStoresTheUnitViewDirectionAndTheNormalisedUp) {
    CameraPersp camera;
    camera.lookAt(Vec3<float>(1, 2, 3), Vec3<float>(1, 2, -7), Vec3<float>(0, 5, 0));
    EXPECT_EQ(camera.getEyePoint(), Vec3<float>(1, 2, 3));
    EXPECT_EQ(camera.getViewDirection(), Vec3<float>(0, 0, -1));
    EXPECT_EQ(camera.getWorldUp(), Vec3<float>(0, 1, 0));
}

struct ViewCase {
    const char* name;
    Vec3<float> eye, target, up;
    Vec3<float> u, v, w;  // expected rows: right, up, backward
    Vec3<float> translation;
};

// Translation is -(u·eye, v·eye, w·eye); for TurnedAndRolled with s = sqrt(0.5) and eye (3, 4, 5):
// u·eye = s(-3 + 4) = s, v·eye = 7s and w·eye = -5, giving (-s, -7s, 5).
const ViewCase kViewCases[] = {
    // Down the -z axis from (0, 0, 50): the view only moves the scene 50 away.
    {"AxisAligned", {0, 0, 50}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -50}},
    // From +x toward the origin with a longer up: right is -z.
    {"FromPlusX", {10, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -10}},
    // Looking straight along +z from an offset eye, up tilted toward +x.
    {"TurnedAndRolled", {3, 4, 5}, {3, 4, 9}, {1, 1, 0},
     {-std::sqrt(0.5f), std::sqrt(0.5f), 0}, {std::sqrt(0.5f), std::sqrt(0.5f), 0}, {0, 0, -1},
     {-std::sqrt(0.5f), -7 * std::sqrt(0.5f), 5}},
};

// Without this, gtest would print the parameter as raw bytes in failure messages.
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class CameraView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(CameraView, RowsAreRightUpBackwardAndTranslationIsMinusTheirDotWithTheEye) {
    const ViewCase& c = GetParam();
    CameraPersp camera;
    camera.lookAt(c.eye, c.target, c.up);
    const Matrix44<float> m = camera.getModelViewMatrix();
    expectNear(row(m, 0), c.u);
    expectNear(row(m, 1), c.v);
    expectNear(row(m, 2), c.w);
    expectNear(m.getTranslate(), c.translation);
    // A zero bottom row and 1 at (3, 3) mean the view matrix is a pure rotation and translation
    // with no projective part.
    EXPECT_EQ(row(m, 3), Vec3<float>(0, 0, 0));
    EXPECT_EQ(m.at(3, 3), 1.0f);
    // The eye lands on the origin and the target straight ahead on -z.
    expectNear(m.transformPoint(c.eye), Vec3<float>(0, 0, 0));
    // The target lands on -z at its distance from the eye: 50 for AxisAligned, 4 for
    // TurnedAndRolled.
    expectNear(m.transformPoint(c.target), Vec3<float>(0, 0, -(c.target - c.eye).length()));
}

// Names each instance after its case, e.g. Cases/CameraView.…/AxisAligned.
INSTANTIATE_TEST_SUITE_P(Cases, CameraView, ::testing::ValuesIn(kViewCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProjectionCase {
    float fov, aspect, nearPlane, farPlane;
    float xScale, yScale, zScale, zOffset;  // entries (0,0), (1,1), (2,2), (2,3)
};

TEST(CameraPersp, ProjectionIsTheStandardPerspectiveOfFovAspectAndPlanes) {
    // With f = 1 / tan(fov / 2): for fov 90, f = 1 and xScale = f / aspect = 0.5; zScale = (far +
    // near) / (near - far) = 4 / -2 = -2 and zOffset = 2·far·near / (near - far) = 6 / -2 = -3.
    // For fov 60, f = sqrt(3) ≈ 1.7320508 and zOffset = 2·1300·5 / -1295.
    const ProjectionCase cases[] = {
        {90, 2, 1, 3, 0.5f, 1, -2, -3},
        {60, 1.5f, 5, 1300, 1.7320508f / 1.5f, 1.7320508f, -1305.0f / 1295.0f, -13000.0f / 1295.0f},
    };
    for (const ProjectionCase& c : cases) {
        CameraPersp camera;
        camera.setPerspective(c.fov, c.aspect, c.nearPlane, c.farPlane);
        const Matrix44<float> m = camera.getProjectionMatrix();
        Matrix44<float> expected;
        expected.at(0, 0) = c.xScale;
        expected.at(1, 1) = c.yScale;
        expected.at(2, 2) = c.zScale;
        expected.at(2, 3) = c.zOffset;
        expected.at(3, 2) = -1;
        // (3, 2) = -1 and (3, 3) = 0 make the w coordinate -z, which gives the perspective divide.
        expected.at(3, 3) = 0;
        // Compares all 16 entries of the flat array, so any entry not set here must match the
        // default-constructed matrix.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected.m[i], 1e-5f) << "fov " << c.fov << " element " << i;
    }
}

}  // namespace
