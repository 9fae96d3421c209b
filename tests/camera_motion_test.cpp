#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "MorvaneApp.h"
#include "cinder/Rand.h"
#include "support/app_support.h"
#include "support/layer_harness.h"
#include "support/scene_support.h"

using namespace morvane::testing;
using cinder::Vec3;

namespace {

// The real screen saver on one small headless view, started in a chosen mode. The first
// animation tick runs setup and the first update and leaves the draw pending.
class StartedSaver {
public:
    explicit StartedSaver(int sceneMode) : mTicks(tickForSceneMode(sceneMode)) {
        mView = mSaver.start(64, 48);
        mSaver.layer().animateOneFrame(mView);
    }
    MorvaneApp& app() { return morvaneApp(mSaver); }
    HeadlessScreenSaver& saver() { return mSaver; }
    HeadlessScreenSaver::ViewId view() const { return mView; }

private:
    TickScope mTicks;
    HeadlessScreenSaver mSaver{&ScreenSaverFactoryMethod};
    HeadlessScreenSaver::ViewId mView = 0;
};

float azimuthOf(const Vec3<float>& eye, float height) {
    return static_cast<float>(std::atan2(double(eye.z) - double(height), double(eye.x)));
}

double elevationOf(const Vec3<float>& eye) { return std::asin(double(eye.y) / 150.0); }

double wrappedDifference(double a, double b) { return std::remainder(a - b, 2.0 * std::numbers::pi); }

class CirclingModes : public ::testing::TestWithParam<int> {};

TEST_P(CirclingModes, FirstUpdatePlacesTheEyeOnTheSphereAboutTheStartHeightAndStepsTheAngleOnce) {
    const int mode = GetParam();
    StartedSaver started(mode);
    MorvaneApp& app = started.app();
    ASSERT_EQ(app.sceneMode, mode);

    // The eye of the first update: angle 0 plus the phase, height 50 from setup.
    EXPECT_EQ(app.camEye, referenceCirclingEye(app.orbitPhase, 50.0f));
    EXPECT_NEAR((app.camEye - Vec3<float>(0, 0, 50)).length(), 150.0f, 1e-3f);
    EXPECT_EQ(app.camTarget, Vec3<float>(0, 0, 0));
    EXPECT_EQ(app.orbitAngle, mode == 0 ? 0.0015f : -0.0015f);
    EXPECT_EQ(app.camHeight, 50.01f);
    EXPECT_FALSE(app.camDescending);

    // The camera looks from that eye at the world origin with +y up.
    EXPECT_EQ(app.camera.getEyePoint(), app.camEye);
    const Vec3<float> toOrigin = (-app.camEye).normalized();
    EXPECT_NEAR(app.camera.getViewDirection().x, toOrigin.x, 1e-6f);
    EXPECT_NEAR(app.camera.getViewDirection().y, toOrigin.y, 1e-6f);
    EXPECT_NEAR(app.camera.getViewDirection().z, toOrigin.z, 1e-6f);
    EXPECT_EQ(app.camera.getWorldUp(), Vec3<float>(0, 1, 0));
}

TEST_P(CirclingModes, TurnTheAzimuthByTheStepInTheModesDirection) {
    const int mode = GetParam();
    StartedSaver started(mode);
    MorvaneApp& app = started.app();
    for (int i = 0; i < 100; ++i) {
        const float height = app.camHeight;
        const float angle = app.orbitAngle;
        app.update();
        EXPECT_EQ(app.camEye, referenceCirclingEye(angle + app.orbitPhase, height));
        EXPECT_EQ(app.orbitAngle, static_cast<float>(double(angle) + (mode == 0 ? 0.0015 : -0.0015)));
    }
    EXPECT_EQ(app.camTarget, Vec3<float>(0, 0, 0));
}

TEST_P(CirclingModes, ElevationSwingsBetweenNineAndEightyOneDegrees) {
    StartedSaver started(GetParam());
    MorvaneApp& app = started.app();

    // 10,000 updates hold two swings of the elevation (about 4654 updates each).
    double lowest = 10, highest = -10;
    for (int i = 0; i < 10000; ++i) {
        app.update();
        lowest = std::min(lowest, elevationOf(app.camEye));
        highest = std::max(highest, elevationOf(app.camEye));
    }
    // 45 degrees less and plus 36: about 9 and 81.
    const double bottom = double(0.7853982f) - double(0.62831855f);
    const double top = double(0.7853982f) + double(0.62831855f);
    EXPECT_NEAR(lowest, bottom, 2e-5);
    EXPECT_NEAR(highest, top, 2e-5);
    EXPECT_GE(lowest, bottom - 2e-6);
    EXPECT_LE(highest, top + 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Modes, CirclingModes, ::testing::Values(0, 1));

class TrailingModes : public ::testing::TestWithParam<int> {};

TEST_P(TrailingModes, FirstUpdateLooksAtTheOriginFromAHundredUnitsOutAlongZ) {
    const int mode = GetParam();
    StartedSaver started(mode);
    MorvaneApp& app = started.app();
    ASSERT_EQ(app.sceneMode, mode);

    EXPECT_EQ(app.camEye, Vec3<float>(0, 0, 100));
    EXPECT_EQ(app.camTarget, Vec3<float>(0, 0, 0));
    EXPECT_EQ(app.camera.getEyePoint(), Vec3<float>(0, 0, 100));
    EXPECT_EQ(app.camera.getViewDirection(), Vec3<float>(0, 0, -1));
    EXPECT_EQ(app.orbitAngle, 0.0f);
    EXPECT_EQ(app.camHeight, 50.01f);
}

INSTANTIATE_TEST_SUITE_P(Modes, TrailingModes, ::testing::Values(2, 3, 4));

// The start's reseed reads the tick that draws the wanted mode; every later reseed (the colour
// and every box) reads one fixed tick, so starts in different modes grow the very same chains.
struct ModeThenFixedTicks {
    static inline std::uint64_t startTick = 0;
    static inline int reads = 0;
    static std::uint64_t read() { return reads++ == 0 ? startTick : 12345; }
};

struct CameraPlacement {
    Vec3<float> eye, target;
    bool operator==(const CameraPlacement&) const = default;
};

std::vector<CameraPlacement> trailingPath(int mode, int ticks) {
    ModeThenFixedTicks::startTick = tickForSceneMode(mode);
    ModeThenFixedTicks::reads = 0;
    cinder::Rand::setTickCounter(&ModeThenFixedTicks::read);
    std::vector<CameraPlacement> path;
    {
        HeadlessScreenSaver saver(&ScreenSaverFactoryMethod);
        const auto view = saver.start(48, 32);
        for (int i = 0; i < ticks; ++i) {
            saver.tick(view);
            const MorvaneApp& app = morvaneApp(saver);
            EXPECT_EQ(app.sceneMode, mode);
            path.push_back({app.camEye, app.camTarget});
        }
    }
    cinder::Rand::setTickCounter(nullptr);
    return path;
}

TEST(TrailingCamera, ModesTwoThreeAndFourFollowTheSameChainsAlike) {
    // Long enough for the eased head to move the camera well off the origin.
    const int ticks = 200;
    const std::vector<CameraPlacement> two = trailingPath(2, ticks);
    EXPECT_EQ(trailingPath(3, ticks), two);
    EXPECT_EQ(trailingPath(4, ticks), two);

    const CameraPlacement& last = two.back();
    EXPECT_GT(last.target.length(), 1.0f);
    EXPECT_EQ(last.eye.x, last.target.x);
    EXPECT_EQ(last.eye.y, last.target.y);
    EXPECT_GT(last.eye.z - last.target.z, 100.0f);
}

TEST(TrailingCamera, EyeSitsFiftyUnitsPlusTheHeightOutFromTheEasedHead) {
    StartedSaver started(2);
    MorvaneApp& app = started.app();
    for (int i = 0; i < 50; ++i) {
        started.saver().tick(started.view());
        const Vec3<float> head = app.cubeController->getCamTargetPos();
        const float height = app.camHeight;
        app.update();
        EXPECT_EQ(app.camTarget, head);
        EXPECT_EQ(app.camEye, Vec3<float>(head.x, head.y, rounded(rounded(head.z + height) + 50.0f)));
        EXPECT_EQ(app.camera.getEyePoint(), app.camEye);
    }
}

TEST(CameraHeight, SwingsUpPast150InThe10001stUpdateAndBackBelow50InThe20002nd) {
    StartedSaver started(0);
    MorvaneApp& app = started.app();

    int update = 1;  // the first ran in the start's tick
    int firstAbove = 0, firstBelow = 0;
    float lowestPlacing = 50.0f, highestPlacing = 50.0f;
    float above = 0, below = 0;
    // One update past the turn, so the lowest height also places an eye.
    while (update < 20003) {
        const float placing = app.camHeight;
        const float angle = app.orbitAngle;
        app.update();
        ++update;
        // The eye uses the height left by the update before.
        ASSERT_EQ(app.camEye, referenceCirclingEye(angle + app.orbitPhase, placing));
        lowestPlacing = std::min(lowestPlacing, placing);
        highestPlacing = std::max(highestPlacing, placing);
        if (!firstAbove && app.camHeight > 150.0f) {
            firstAbove = update;
            above = app.camHeight;
            EXPECT_TRUE(app.camDescending);
        }
        if (firstAbove && !firstBelow && app.camHeight < 50.0f) {
            firstBelow = update;
            below = app.camHeight;
            EXPECT_FALSE(app.camDescending);
        }
        if (update == firstAbove + 1) {
            EXPECT_EQ(app.camHeight, static_cast<float>(double(above) - 0.01));
        }
    }
    EXPECT_EQ(firstAbove, 10001);
    EXPECT_NEAR(above, 150.0092f, 1e-4f);
    EXPECT_EQ(firstBelow, 20002);
    EXPECT_NEAR(below, 49.999996f, 1e-6f);
    EXPECT_NEAR(lowestPlacing, 49.999996f, 1e-6f);
    EXPECT_NEAR(highestPlacing, 150.0092f, 1e-4f);
}

TEST(CameraHeight, TurnsOnlyOnceABoundIsPassedNotWhenItIsReached) {
    struct Case {
        float height;
        bool descending;
        float after;
        bool descendingAfter;
    };
    const std::array<Case, 4> cases{{
        {149.99f, false, 150.0f, false},  // reaches 150 exactly: keeps rising
        {150.0f, false, 150.01f, true},
        {50.01f, true, 50.0f, true},  // reaches 50 exactly: keeps falling
        {50.0f, true, 49.99f, false},
    }};
    StartedSaver started(2);
    MorvaneApp& app = started.app();
    for (const Case& c : cases) {
        app.camHeight = c.height;
        app.camDescending = c.descending;
        app.update();
        EXPECT_EQ(app.camHeight, c.after) << "from " << c.height;
        EXPECT_EQ(app.camHeight, static_cast<float>(double(c.height) + (c.descending ? -0.01 : 0.01)));
        EXPECT_EQ(app.camDescending, c.descendingAfter) << "from " << c.height;
    }
}

// A week at 30 updates per second is 18,144,000 updates; unbounded, the float angle would stop
// changing after 18,153,871. Run past that.
constexpr std::int64_t kWeekOfUpdates = 18'200'000;

TEST_P(CirclingModes, StillTurnsByTheFullStepAfterAWeekOfUpdates) {
    const int mode = GetParam();
    StartedSaver started(mode);
    MorvaneApp& app = started.app();
    // The chains' own cycle is not what runs for a week here: a complete, kept pair of chains
    // makes every update cheap without touching the camera.
    app.cubeController = std::make_unique<CubeController>(app.colorMode, 0);
    for (int i = 0; i < 1999; ++i) app.cubeController->update();

    // Every update of the week goes through update() itself (a few seconds, also under the sanitizers).
    const std::int64_t updates = kWeekOfUpdates;
    const double period = 20 * std::numbers::pi;
    float lowestStep = 1, highestStep = 0;
    for (std::int64_t i = 1; i < updates; ++i) {
        const float before = app.orbitAngle;
        app.update();
        const double step = std::fabs(std::remainder(double(app.orbitAngle) - double(before), period));
        lowestStep = std::min(lowestStep, float(step));
        highestStep = std::max(highestStep, float(step));
        if (std::fabs(app.orbitAngle) >= period) FAIL() << "angle left its period: " << app.orbitAngle;
    }
    // Every step lands within the float precision of an angle below 20 pi.
    EXPECT_NEAR(lowestStep, 0.0015f, 4e-6f);
    EXPECT_NEAR(highestStep, 0.0015f, 4e-6f);

    // At the end of the week the camera itself still turns by the step every update.
    for (int i = 0; i < 3; ++i) {
        const float height = app.camHeight;
        app.update();
        const float first = azimuthOf(app.camEye, height);
        const float nextHeight = app.camHeight;
        app.update();
        const float second = azimuthOf(app.camEye, nextHeight);
        EXPECT_NEAR(wrappedDifference(second, first), mode == 0 ? 0.0015 : -0.0015, 2e-5);
    }
}

TEST_P(CirclingModes, KeepingTheAngleInItsPeriodLeavesTheEyesPathUnbroken) {
    const int mode = GetParam();
    const double step = mode == 0 ? 0.0015 : -0.0015;
    StartedSaver started(mode);
    MorvaneApp& app = started.app();
    // Just short of one period: the next steps cross it.
    app.orbitAngle = static_cast<float>(std::copysign(20 * std::numbers::pi - 0.004, step));
    double previousAzimuth = 0, previousElevation = 0;
    for (int i = 0; i < 6; ++i) {
        const float height = app.camHeight;
        const float angle = app.orbitAngle;
        app.update();
        // The eye the unbroken angle would give.
        const double unbroken = double(angle) + (std::fabs(angle) < 1 ? std::copysign(20 * std::numbers::pi, step) : 0);
        const double a = unbroken + double(app.orbitPhase);
        const double e = std::sin(0.9 * a) * (std::numbers::pi / 5) + std::numbers::pi / 4;
        EXPECT_NEAR(app.camEye.x, 150 * std::cos(a) * std::cos(e), 2e-3);
        EXPECT_NEAR(app.camEye.y, 150 * std::sin(e), 2e-3);
        EXPECT_NEAR(app.camEye.z, 150 * std::sin(a) * std::cos(e) + height, 2e-3);
        const double azimuth = azimuthOf(app.camEye, height);
        const double elevation = elevationOf(app.camEye);
        if (i > 0) {
            EXPECT_NEAR(wrappedDifference(azimuth, previousAzimuth), step, 2e-5);
            EXPECT_NEAR(elevation, previousElevation, 2e-3);
        }
        previousAzimuth = azimuth;
        previousElevation = elevation;
        EXPECT_LT(std::fabs(app.orbitAngle), 20 * std::numbers::pi);
    }
    EXPECT_LT(std::fabs(app.orbitAngle), 0.01f);
}

}  // namespace
