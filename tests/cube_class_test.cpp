/*
 * Checks a box's life cycle: making a box reseeds the shared generator once from the tick counter
 * and draws its direction, turn and drift speed, startClear and update shrink its scale while its
 * drift offset grows, and draw spins a clearing box and leaves its turn and step on the modelview.
 * TickScope pins the tick so each reseed, and so each direction, is known in advance. The GL tests
 * run in a headless context that each test of the fixture makes afresh, and compare the matrices,
 * stacks and fed-back triangles that draw leaves behind.
 */
#include <tuple>

#include <gtest/gtest.h>

#include "CubeClass.h"
#include "cinder/Rand.h"
#include "cinder/gl/gl.h"
#include "support/headless_gl.h"
#include "support/scene_support.h"
#include "support/slab_geometry.h"

using cinder::Rand;
using cinder::Vec3;
using morvane::testing::HeadlessGl;
using morvane::testing::referenceBoxDraws;
using morvane::testing::TickScope;
using morvane::testing::tickForDirection;

namespace {

// Every channel differs, so a box that swapped or dropped a channel would fail the colour checks.
const cinder::ColorT<float> kColor(0.25f, 0.5f, 0.75f);

// Everything a box holds, to compare before and after.
struct BoxState {
    Vec3<float> translation, rotation, driftSpeed, driftOffset;
    float size, stepLength;
    cinder::ColorT<float> color;
    bool clearing;
    float spinAngle, scale;
    // The defaulted comparison covers every field, so equal states mean that no member changed at
    // all.
    bool operator==(const BoxState&) const = default;
};

// Copies every member, so a state taken before a call can be compared whole with one taken after.
BoxState stateOf(const CubeClass& b) {
    return {b.translation, b.rotation, b.driftSpeed, b.driftOffset, b.size, b.stepLength,
            b.color,       b.clearing, b.spinAngle,  b.scale};
}

struct DirectionCase {
    int direction;
    Vec3<float> translation;
    Vec3<float> rotation;
};

// Direction 0 steps along +x, 1 along -y, 2 along -x and 3 along +y, each by the step length of
// 10.5; the x steps turn 90 degrees about x and the y steps 90 degrees about y.
const DirectionCase kDirections[] = {
    {0, {10.5f, 0, 0}, {90, 0, 0}},
    {1, {0, -10.5f, 0}, {0, 90, 0}},
    {2, {-10.5f, 0, 0}, {90, 0, 0}},
    {3, {0, 10.5f, 0}, {0, 90, 0}},
};

}  // namespace

TEST(CubeClass, DirectionDrawnFirstPicksStepAndTurn) {
    for (const DirectionCase& c : kDirections) {
        SCOPED_TRACE(c.direction);
        // A tick whose first draw after the reseed picks this direction.
        const std::uint64_t tick = tickForDirection(c.direction);
        TickScope ticks(tick);
        CubeClass box(kColor);
        EXPECT_EQ(box.translation, c.translation);
        EXPECT_EQ(box.rotation, c.rotation);
        EXPECT_EQ(box.driftSpeed, referenceBoxDraws(tick).driftSpeed);
        EXPECT_EQ(box.driftOffset, Vec3<float>(0, 0, 0));
        EXPECT_EQ(box.size, 15.0f);
        EXPECT_EQ(box.stepLength, 10.5f);
        EXPECT_EQ(box.color, kColor);
        EXPECT_FALSE(box.clearing);
        EXPECT_EQ(box.spinAngle, 0.0f);
        EXPECT_EQ(box.scale, 1.0f);
    }
}

TEST(CubeClass, ConstructorReseedsOnceAndMakesExactlyFourDraws) {
    // The generator is seeded with the tick's low 32 bits, here 0x23456789, which is why the
    // reference below starts from that seed.
    TickScope ticks(0xABCDEF0123456789ull);
    Rand::sBase.discard(17);  // whatever came before does not matter
    CubeClass box(kColor);
    EXPECT_EQ(ticks.reads(), 1);
    std::mt19937 reference(0x23456789u);
    // Skipping four outputs and then matching the fifth proves that the constructor made exactly
    // four draws after its reseed.
    reference.discard(4);
    EXPECT_EQ(Rand::sBase(), reference());
}

TEST(CubeClass, SameTickAtEveryReseedGivesEveryBoxTheSameDirectionAndDrift) {
    TickScope ticks(424242);
    CubeClass first(kColor);
    for (int i = 0; i < 5; ++i) {
        Rand::nextInt(1000);  // draws in between are wiped out by the next reseed
        CubeClass other(kColor);
        EXPECT_EQ(other.translation, first.translation);
        EXPECT_EQ(other.rotation, first.rotation);
        EXPECT_EQ(other.driftSpeed, first.driftSpeed);
    }
}

TEST(CubeClass, ScaleFallsAHundredthPerClearingUpdateAndStopsAtZeroWhileDriftGoesOn) {
    CubeClass box(kColor);
    box.startClear();
    Vec3<float> drift(0, 0, 0);
    for (int n = 1; n <= 150; ++n) {
        box.update();
        drift += box.driftSpeed;
        ASSERT_EQ(box.driftOffset, drift) << "update " << n;
        if (n == 1) {
            EXPECT_EQ(box.scale, 0.99f);
        } else if (n == 100) {
            // Taking a hundredth off a hundred times does not land exactly on zero.
            EXPECT_GT(box.scale, 0.0f);
            // The double-precision step leaves 6.59e-7 here; a float step would leave 6.71e-7.
            EXPECT_NEAR(box.scale, 6.59e-7, 0.03e-7);
        } else if (n >= 101) {
            ASSERT_EQ(box.scale, 0.0f) << "update " << n;
        }
    }
    EXPECT_EQ(box.spinAngle, 0.0f);  // updates do not spin
}

// Without startClear, update neither drifts, shrinks nor spins the box.
TEST(CubeClass, UpdateOnAnIntactBoxChangesNothing) {
    CubeClass box(kColor);
    const BoxState before = stateOf(box);
    for (int i = 0; i < 20; ++i) box.update();
    EXPECT_EQ(stateOf(box), before);
}

TEST(CubeClass, SecondStartClearChangesNothing) {
    CubeClass box(kColor);
    box.startClear();
    for (int i = 0; i < 10; ++i) box.update();
    const BoxState before = stateOf(box);
    box.startClear();
    EXPECT_EQ(stateOf(box), before);
    box.update();
    // Ten updates leave 0.90; 0.89 after one more shows that the second call neither reset the
    // scale nor added a step.
    EXPECT_FLOAT_EQ(box.scale, 0.89f);
}

class CubeClassGl : public ::testing::Test {
protected:
    // An orthographic view and a modelview frame that is neither the identity nor axis-aligned, so that
    // a box that ignored or replaced what it was given would show.
    static void loadSkewedFrame() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Eighty units across the 32 pixels, with a depth range of 200; both the window mapping
        // and the tolerance of the slab test rest on these numbers.
        glOrtho(-40, 40, -40, 40, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(3, -2, -7);
        glRotatef(33, 0.2f, 1, 0.5f);
    }

    // A 32 by 32 pixel context; the window mapping of the slab test uses the same size.
    HeadlessGl gl{32, 32};
};

TEST_F(CubeClassGl, SpinCountsDrawsNotUpdates) {
    CubeClass box(kColor);
    for (int i = 0; i < 3; ++i) box.draw();
    EXPECT_EQ(box.spinAngle, 0.0f);
    box.startClear();
    box.draw();
    // From then on, each draw of a clearing box adds one degree.
    EXPECT_EQ(box.spinAngle, 1.0f);  // the first draw after startClear already spins
    for (int i = 0; i < 5; ++i) box.update();
    EXPECT_EQ(box.spinAngle, 1.0f);
    box.draw();
    box.draw();
    EXPECT_EQ(box.spinAngle, 3.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// However far the box has dissolved, it hands on exactly its turn and step.
TEST_F(CubeClassGl, DrawLeavesTheEntryModelViewTimesTurnTimesStep) {
    using namespace morvane::testing;
    // 0 clears without updating, and 150 runs well past the 101st update, where the scale has
    // reached 0, so the frame must be right even for a box that shows nothing.
    const int clearingUpdates[] = {-1, 0, 30, 150};  // -1: never cleared
    for (const DirectionCase& c : kDirections) {
        for (int updates : clearingUpdates) {
            SCOPED_TRACE(::testing::Message() << "direction " << c.direction << ", updates " << updates);
            TickScope ticks(tickForDirection(c.direction));
            CubeClass box(kColor);
            if (updates >= 0) box.startClear();
            for (int i = 0; i < updates; ++i) box.update();

            loadSkewedFrame();
            const Mat entry = currentModelView();
            const Mat projection = toDouble(cinder::gl::getProjection());
            // Taken before drawing, so that the checks below show that draw restores the
            // projection and the stack depths.
            const StackDepths depths = stackDepths();

            box.draw();

            // The tolerance absorbs float rounding in the composed rotations.
            EXPECT_LT(maxDifference(currentModelView(), entry * turnAndStep(box)), 1e-4);
            EXPECT_LT(maxDifference(toDouble(cinder::gl::getProjection()), projection), 1e-6);
            EXPECT_EQ(stackDepths(), depths);
            EXPECT_EQ(matrixMode(), GL_MODELVIEW);
            GLfloat colour[4];
            glGetFloatv(GL_CURRENT_COLOR, colour);
            // Draw leaves the box's colour current, with alpha 1.
            EXPECT_EQ(std::make_tuple(colour[0], colour[1], colour[2], colour[3]),
                      std::make_tuple(kColor.r, kColor.g, kColor.b, 1.0f));
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
}

// What the box puts on screen: a slab of edge `size`, a thirteenth of it deep along z, centred on
// the drift offset, scaled, and spun about the diagonal inside the frame its turn and step lead to.
TEST_F(CubeClassGl, DrawsItsSlabCentredOnTheDriftSpunAboutTheDiagonalAndScaledInItsOwnFrame) {
    using namespace morvane::testing;
    struct SlabCase {
        const char* name;
        int clearingUpdates;  // -1: never cleared
        int drawsBefore;      // each spins a clearing box one degree more
        float size;
    };
    // A changed size checks that the slab follows the member; the draws before each case build up
    // spin on the clearing boxes only.
    const SlabCase cases[] = {
        {"intact", -1, 3, 15.0f},
        {"intact, another edge", -1, 0, 9.0f},
        {"dissolving", 25, 36, 15.0f},
        {"dissolving further, another edge", 60, 100, 22.0f},
    };
    for (const DirectionCase& d : kDirections) {
        for (const SlabCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "direction " << d.direction << ", " << c.name);
            TickScope ticks(tickForDirection(d.direction));
            CubeClass box(kColor);
            box.size = c.size;
            if (c.clearingUpdates >= 0) box.startClear();
            for (int i = 0; i < c.clearingUpdates; ++i) box.update();

            loadSkewedFrame();
            // The push and pop undo the turn and step that each draw leaves, so the earlier draws
            // advance only the spin.
            for (int i = 0; i < c.drawsBefore; ++i) {
                glPushMatrix();
                box.draw();
                glPopMatrix();
            }
            const Mat entry = currentModelView();
            const WindowMapping window{toDouble(cinder::gl::getProjection()), 0, 0, 32, 32};

            // Feedback mode captures the triangles that this single draw sends, already mapped to
            // window coordinates.
            const std::vector<FedPolygon> triangles = feedbackPolygons([&] { box.draw(); });

            // The captured draw counts as well: 36 draws before it give 37 degrees, while an
            // intact box stays at 0.
            EXPECT_EQ(box.spinAngle, c.clearingUpdates >= 0 ? float(c.drawsBefore + 1) : 0.0f);
            // 32 pixels span 80 units across and the depth range 200 units: 80 pixels' worth.
            EXPECT_LT(slabMismatch(triangles, expectedSlab(window, entry * turnAndStep(box), box), 80.0), 2e-4);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
}
