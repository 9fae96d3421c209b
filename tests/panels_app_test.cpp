// The panels of the real screen saver on two views that share one application, under a fixed clock,
// and the clock line in time zones other than UTC.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "MorvaneApp.h"
#include "cinder/Rand.h"
#include "cinder/Surface.h"
#include "support/app_support.h"
#include "support/fixed_clock.h"
#include "support/layer_harness.h"
#include "support/panel_support.h"
#include "support/scene_support.h"

using namespace morvane::testing;

namespace {

class TwoViews : public ::testing::Test {
protected:
    MorvaneApp& app() { return morvaneApp(saver); }
    float panelY() { return app().panelY; }

    FixedClock clock{kSomeDay};
    HeadlessScreenSaver saver{&ScreenSaverFactoryMethod};
    const HeadlessScreenSaver::ViewId large = saver.start(640, 480);
    const HeadlessScreenSaver::ViewId small = saver.start(400, 300);
};

TEST_F(TwoViews, EachViewsDrawEasesTheSharedOffsetsAndEachPlacesThemFromItsOwnRightEdge) {
    clock.advanceToSecond(5);
    for (int round = 1; round <= 10; ++round) {
        saver.tickAll();
        EXPECT_EQ(app().clockPanelX, eased(0, kShownOffset, 2 * round)) << round;
        EXPECT_EQ(app().titlePanelX, eased(0, kShownOffset, 2 * round)) << round;
    }

    // Fully in, at a height both views show: each shows the band 395 points left of its own right edge.
    app().clockPanelX = app().titlePanelX = kShownOffset;
    app().panelY = 150;
    saver.tickAll();
    ASSERT_EQ(app().clockPanelX, kShownOffset);
    const int y = 145;
    for (const auto& [id, width] : {std::pair{large, 640}, std::pair{small, 400}}) {
        const cinder::Surface8u picture = saver.snapshot(id);
        for (int x = width - 394; x < width - 371; ++x)
            EXPECT_EQ(bandPixelsInColumn(picture, x, y, y + 30), 30) << width << ": " << x;
        EXPECT_LT(bandPixelsInColumn(picture, width - 397, y, y + 30), 15) << width;
    }
}

TEST_F(TwoViews, ANewHeightComesFromTheViewThatDrawsFirstAfterSecond56) {
    // Every reseed reads this tick, and each update's new box reseeds before the draws: so the height
    // is drawn with the fifth output of its sequence, which is exactly 1, the bottom of the range.
    TickScope ticks(kSeedWithFifthDrawOne);
    const struct {
        HeadlessScreenSaver::ViewId first, second;
        float height;
    } minutes[] = {
        {small, large, 200},
        {large, small, 380},
        {small, large, 200},
    };
    ASSERT_EQ(heightAfterABox(kSeedWithFifthDrawOne, 300), 200.0f);
    for (const auto& minute : minutes) {
        clock.advanceToSecond(30);
        saver.tickAll();
        clock.advanceToSecond(57);
        saver.tick(minute.first);  // the update, then this view's draw
        EXPECT_EQ(panelY(), minute.height);
        saver.tick(minute.second);
        EXPECT_EQ(panelY(), minute.height);
        EXPECT_FALSE(app().clockPanelOut);
        std::mt19937 expected(kSeedWithFifthDrawOne);
        expected.discard(5);  // the box's four and the one height
        EXPECT_EQ(cinder::Rand::sBase, expected);
    }
}

// The process's time zone set to `zone` while it lives, as TZ in the environment says it; the one
// before comes back afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* before = std::getenv("TZ")) mBefore = before;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (mBefore) setenv("TZ", mBefore->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> mBefore;
};

// The panel shows the time of the zone the program runs in, not UTC. POSIX zone strings, so that
// no zone database is needed: east and west of UTC across the date line, a half-hour offset, and
// summer time.
TEST(ClockLine, ShowsTheLocalTimeOfTheProcesssTimeZone) {
    struct Case {
        const char* zone;
        std::time_t when;
        const char* line;
    };
    constexpr std::time_t kSummerDay = kSomeDay + 181 * 86400;  // 4 July 2015, 09:05:00 UTC
    const Case cases[] = {
        {"UTC0", kSomeDay, "2015 Sunday, January 4, 09 : 05 : 00"},
        {"JST-9", kSomeDay, "2015 Sunday, January 4, 18 : 05 : 00"},
        {"HST10", kSomeDay, "2015 Saturday, January 3, 23 : 05 : 00"},
        {"IST-5:30", kSomeDay + 7, "2015 Sunday, January 4, 14 : 35 : 07"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSomeDay, "2015 Sunday, January 4, 10 : 05 : 00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSummerDay, "2015 Saturday, July 4, 11 : 05 : 00"},
    };
    FixedClock clock(kSomeDay);
    HeadlessScreenSaver saver{&ScreenSaverFactoryMethod};
    const HeadlessScreenSaver::ViewId view = saver.start(160, 120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const TimeZone zone(c.zone);
        clock.set(c.when);
        saver.tick(view);  // the update samples the time
        EXPECT_EQ(morvaneApp(saver).calTime(), c.line);
    }
}

}  // namespace
