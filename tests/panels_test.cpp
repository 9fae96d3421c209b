/*
 * Tests the panels of MorvaneApp on their own: PanelsApp keeps the application's panel drawing but
 * paints a flat background instead of the scene and never samples the clock, so each test sets
 * tm_sec through drawAt and ticks the one view of a HeadlessScreenSaver. Checks read the eased
 * offsets, clockPanelOut, panelY and the shared generator cinder::Rand::sBase after a draw, or
 * take a snapshot and sort its pixels into background, band, whitish or dark inside boxes worked
 * out from the offsets. The view's first tick runs setup, so tests that set offsets themselves
 * draw once beforehand, or setup would run after their values were set.
 */
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>

#include <gtest/gtest.h>

#include "MorvaneApp.h"
#include "cinder/Rand.h"
#include "cinder/Text.h"
#include "cinder/gl/gl.h"
#include "support/layer_harness.h"
#include "support/panel_support.h"

namespace {

using morvane::testing::eased;
using morvane::testing::HeadlessScreenSaver;
using morvane::testing::imageOf;
using morvane::testing::launching;
using morvane::testing::overlayOf;
using morvane::testing::Rgb8;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr float kStartPanelY = 200.0f;
// A background no panel pixel can be mistaken for: neither near-white nor dark.
const cinder::ColorA kBackground(0.55f, 0.7f, 0.85f, 1.0f);
// kBackground's channels times 255, rounded: 0.55 gives 140.25, so 140; 0.7 gives 178.5, so 179;
// 0.85 gives 216.75, so 217. The pixel tests below allow one step either way.
constexpr std::array<int, 3> kBackgroundRgb = {140, 179, 217};
constexpr int kBand = 26;  // 0.1 of 255

// The application with the scene left out: a plain background, then the panels. The test sets
// the time itself instead of the clock.
class PanelsApp : public MorvaneApp {
public:
    // tm_year counts from 1900, so 115 is 2015; tm_sec is left for drawAt to set before each tick.
    PanelsApp() {
        timeInfo.tm_year = 115;
        timeInfo.tm_mday = 4;
        timeInfo.tm_hour = 9;
        timeInfo.tm_min = 5;
    }
    // Only a known starting height, so the height tests can tell a new draw from the start value
    // of 200.
    void setup() override { panelY = kStartPanelY; }
    // Empty so the clock is never sampled: the timeInfo fields the test set reach renderText
    // unchanged.
    void update() override {}
    void draw() override {
        cinder::gl::clear(kBackground, true);
        // Both matrices are captured before renderText so that leftAsFound can compare them
        // afterwards.
        const auto projection = cinder::gl::getProjection();
        const auto modelView = cinder::gl::getModelView();
        renderText();
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        std::array<GLfloat, 4> color{};
        glGetFloatv(GL_CURRENT_COLOR, color.data());
        // True only if renderText put back the matrix mode, blending, texturing, an opaque white
        // colour and both matrices as they were before it ran.
        leftAsFound = mode == GL_MODELVIEW && !glIsEnabled(GL_BLEND) && !glIsEnabled(GL_TEXTURE_2D) &&
                      color == std::array<GLfloat, 4>{1, 1, 1, 1} && cinder::gl::getProjection() == projection &&
                      cinder::gl::getModelView() == modelView;
    }

    bool leftAsFound = false;
};

class Panels : public ::testing::Test {
protected:
    // Members are built in declaration order, and saver comes before view, so saver exists when
    // start is called here.
    explicit Panels(int width = kWidth, int height = kHeight)
        : view(saver.start(width, height)) {}

    // The cast holds because saver's application comes from launching<PanelsApp>().
    PanelsApp& app() { return *static_cast<PanelsApp*>(saver.app()); }
    // Only the second changes; the tick then runs the empty update and the draw, which picks both
    // aims from tm_sec.
    void drawAt(int second) {
        app().timeInfo.tm_sec = second;
        saver.tick(view);
    }

    HeadlessScreenSaver saver{launching<PanelsApp>()};
    HeadlessScreenSaver::ViewId view;
};

// Each case is one 5% step from 0: toward 370 gives 18.5, toward -150 gives -7.5. The clock is
// away for seconds 16 to 56, the title for 17 to 57; 60 and every value outside 0 to 60 count as
// shown.
TEST_F(Panels, AimsFollowTheSecondsWithLeapSecondsAndOutOfRangeValuesShown) {
    constexpr float kTowardShown = 18.5f, kTowardAway = -7.5f;
    const struct {
        int second;
        bool clockAway, titleAway;
    } cases[] = {
        {15, false, false}, {16, true, false},  {17, true, true},       {56, true, true},
        {57, false, true},  {58, false, false}, {59, false, false},     {60, false, false},
        {0, false, false},  {-1, false, false}, {61, false, false},     {INT_MAX, false, false},
        {INT_MIN, false, false},
    };
    for (const auto& c : cases) {
        // Resetting clockPanelOut to false means no case returns from away, so panelY must stay at
        // 200 throughout.
        app().clockPanelX = app().titlePanelX = 0;
        app().clockPanelOut = false;
        drawAt(c.second);
        EXPECT_EQ(app().clockPanelX, c.clockAway ? kTowardAway : kTowardShown) << c.second;
        EXPECT_EQ(app().titlePanelX, c.titleAway ? kTowardAway : kTowardShown) << c.second;
        EXPECT_EQ(app().clockPanelOut, c.clockAway) << c.second;
        EXPECT_EQ(app().panelY, kStartPanelY) << c.second;
    }
}

// From -150 toward 370: -150 + 0.05 * 520 = -124. A value already at its aim, 370, stays put. From
// 0 the draws give 18.5, then 36.075, then 36.075 + 16.69625 = 52.77125.
TEST_F(Panels, EasesFivePercentOfTheWayInDoublePrecision) {
    const struct {
        float from;
        int second;
        float to;
    } cases[] = {
        {0.0f, 0, 18.5f},
        {0.0f, 30, -7.5f},
        {-150.0f, 0, -124.0f},
        {370.0f, 0, 370.0f},
        // The third draw from 0: a single-precision step would give 52.771248.
        {36.075f, 0, 52.7712517f},
    };
    for (const auto& c : cases) {
        app().clockPanelX = app().titlePanelX = c.from;
        // Out is set to match the second, so no case looks like a return and no new height is
        // drawn.
        app().clockPanelOut = c.second >= 16 && c.second <= 56;
        drawAt(c.second);
        EXPECT_EQ(app().clockPanelX, c.to) << c.from << " at " << c.second;
        EXPECT_EQ(app().titlePanelX, c.to) << c.from << " at " << c.second;
    }
}

// The height drawn when the clock comes back: one output of the shared generator, by the formula.
float expectedHeight(std::mt19937 generator, int viewHeight) {
    // generator is a copy; swapping it in lets nextFloat draw from it, and swapping back leaves
    // the real generator as it was.
    std::swap(generator, cinder::Rand::sBase);
    const float y = cinder::Rand::nextFloat(100.0f, static_cast<float>(viewHeight - 100));
    std::swap(generator, cinder::Rand::sBase);
    return y;
}

TEST_F(Panels, DrawsANewHeightOncePerReturnAndOnlyThen) {
    drawAt(0);  // setup and a first draw, shown: no new height
    EXPECT_EQ(app().panelY, kStartPanelY);
    // A fixed seed makes the five heights repeat on every run.
    cinder::Rand::sBase.seed(20150104);
    for (int minute = 0; minute < 5; ++minute) {
        const float heightBefore = app().panelY;
        const std::mt19937 generatorBefore = cinder::Rand::sBase;
        // Every one of these seconds lies in the away window, so none may take an output or change
        // the height.
        for (int second : {16, 30, 56}) drawAt(second);
        EXPECT_TRUE(app().clockPanelOut);
        EXPECT_EQ(app().panelY, heightBefore);
        EXPECT_EQ(cinder::Rand::sBase, generatorBefore);

        // Second 57 is the return: exactly one output is taken, and the height is that output
        // placed in 100 to the view's height less 100.
        drawAt(57);
        EXPECT_FALSE(app().clockPanelOut);
        EXPECT_EQ(app().panelY, expectedHeight(generatorBefore, kHeight));
        EXPECT_GE(app().panelY, 100.0f);
        EXPECT_LE(app().panelY, kHeight - 100.0f);
        std::mt19937 advanced = generatorBefore;
        advanced.discard(1);
        EXPECT_EQ(cinder::Rand::sBase, advanced);

        const float returned = app().panelY;
        // Shown seconds after the return, including the leap second 60, take nothing more.
        for (int second : {58, 59, 60, 0, 15}) drawAt(second);
        EXPECT_EQ(app().panelY, returned);
        EXPECT_EQ(cinder::Rand::sBase, advanced);
    }
}

class LowView : public Panels {
protected:
    LowView() : Panels(400, 150) {}
};

// At 150 points high, nextFloat runs from 100 down to 50, so every height lies between 50 and 100.
TEST_F(LowView, NewHeightRunsBackwardsBetween50And100) {
    cinder::Rand::sBase.seed(7);
    std::set<float> heights;
    for (int minute = 0; minute < 10; ++minute) {
        // Each minute goes away first, so the draw at 57 is a return.
        drawAt(30);
        const std::mt19937 generatorBefore = cinder::Rand::sBase;
        drawAt(57);
        EXPECT_EQ(app().panelY, expectedHeight(generatorBefore, 150));
        EXPECT_GE(app().panelY, 50.0f);
        EXPECT_LE(app().panelY, 100.0f);
        heights.insert(app().panelY);
    }
    // More than five distinct heights in ten returns shows the output really varies.
    EXPECT_GT(heights.size(), 5u);
}

// Each channel may differ by one step from the 8-bit background.
bool isBackground(const std::uint8_t* p) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - kBackgroundRgb[static_cast<std::size_t>(c)]) > 1) return false;
    return true;
}
bool isBand(const std::uint8_t* p) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - kBand) > 1) return false;
    return true;
}
// Loose bounds, so anti-aliased text pixels still count as white or dark.
bool isWhitish(const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
bool isDark(const std::uint8_t* p) { return p[0] < 70 && p[1] < 70 && p[2] < 70; }

// Half-open, so right minus left is the width in pixels.
struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

TEST_F(Panels, ShownClockLiesOnItsBandAtTheRightEdgeWithTheTitleFortyPointsLower) {
    // An aim of 370 at second 0 leaves 370 unchanged, so both panels sit fully in: x is 800 - 370
    // = 430.
    drawAt(0);  // setup, then the first draw
    app().clockPanelX = app().titlePanelX = 370;
    drawAt(0);
    EXPECT_TRUE(app().leftAsFound);
    const cinder::Surface8u frame = saver.snapshot(view);

    const int y = static_cast<int>(kStartPanelY);
    const int x = kWidth - 370;
    const Box band{x - 25, y - 5, kWidth, y + 30};
    const Box clock{x, y, x + app().clockTexture.getWidth(), y + app().clockTexture.getHeight()};
    const Box title{x, y + 40, x + app().titleTexture.getWidth(), y + 40 + app().titleTexture.getHeight()};
    // The clock's image must fit inside the band, or its pixels could be judged against the wrong
    // colour.
    ASSERT_LE(clock.right, kWidth);
    ASSERT_LE(clock.bottom, band.bottom);

    int white = 0, dark = 0, titleTop = INT_MAX;
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) {
            const std::uint8_t* p = frame.getPixel(px, py);
            // Inside the band, pixels outside the clock's image must be band colour, and whitish
            // pixels may appear only inside it.
            if (band.contains(px, py)) {
                // Band colour wherever the clock's image does not reach, white text only inside it.
                if (!clock.contains(px, py)) {
                    ASSERT_TRUE(isBand(p)) << px << "," << py;
                }
                if (isWhitish(p)) {
                    ASSERT_TRUE(clock.contains(px, py)) << px << "," << py;
                    ++white;
                }
                continue;
            }
            if (title.contains(px, py)) {
                if (isDark(p)) {
                    ++dark;
                    titleTop = std::min(titleTop, py);
                }
                continue;
            }
            // Any pixel outside the band and the title's image must be background, so nothing else
            // was drawn.
            ASSERT_TRUE(isBackground(p)) << px << "," << py;
        }
    EXPECT_GT(white, 100);
    EXPECT_GT(dark, 50);
    // The title's capitals reach up to near the top of its image, 40 points below the clock's.
    EXPECT_LT(titleTop, title.top + 6);
}

TEST_F(Panels, FullyAwayShowsNothingOfEither) {
    drawAt(30);
    // -150 is the away aim at second 30, so the draw keeps it; 800 + 150 places both panels past
    // the right edge.
    app().clockPanelX = app().titlePanelX = -150;
    drawAt(30);
    EXPECT_EQ(app().clockPanelX, -150.0f);
    const cinder::Surface8u frame = saver.snapshot(view);
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) ASSERT_TRUE(isBackground(frame.getPixel(px, py))) << px << "," << py;
}

TEST_F(Panels, StartInsideTheAwayWindowShowsAShrinkingStripOfTheBandAndKeepsTheHeight) {
    const std::mt19937 generatorBefore = cinder::Rand::sBase;
    // The first draw from 0 gives -7.5, so the band starts at 807.5 - 25 and 17.5 points show;
    // then -14.625 leaves 10.375 and -21.39375 leaves 3.60625.
    const float strips[] = {17.5f, 10.375f, 3.60625f};
    for (float strip : strips) {
        drawAt(30);
        const cinder::Surface8u frame = saver.snapshot(view);
        int bandPixels = 0;
        for (int px = 0; px < kWidth; ++px) bandPixels += isBand(frame.getPixel(px, static_cast<int>(kStartPanelY) + 12));
        EXPECT_NEAR(bandPixels, strip, 1.0) << strip;
        // Row y + 12 lies inside the band; everything left of column 781 must be background, since
        // even the widest strip begins at 782.5.
        for (int px = 0; px < kWidth - 19; ++px)
            ASSERT_TRUE(isBackground(frame.getPixel(px, static_cast<int>(kStartPanelY) + 12))) << px;
    }
    EXPECT_TRUE(app().clockPanelOut);
    EXPECT_EQ(app().panelY, kStartPanelY);
    // A start inside the away window is no return, so the generator and the height are untouched.
    EXPECT_EQ(cinder::Rand::sBase, generatorBefore);
}

TEST_F(Panels, BothTexturesAreNewAtEveryDrawAndThePreviousOnesAreReleased) {
    drawAt(0);
    // Seconds repeat, so an unchanged line must be rendered anew as well.
    for (int second : {0, 0, 1, 1, 1, 30, 30, 57, 57, 60, 60}) {
        // Holding the previous draw's handles keeps their GL names taken, so a new texture cannot
        // come back with one of them.
        cinder::gl::Texture previousClock = app().clockTexture;
        cinder::gl::Texture previousTitle = app().titleTexture;
        const GLuint oldClock = previousClock.getId(), oldTitle = previousTitle.getId();
        drawAt(second);
        const GLuint clock = app().clockTexture.getId(), title = app().titleTexture.getId();
        EXPECT_NE(clock, title) << second;
        for (GLuint old : {oldClock, oldTitle}) {
            EXPECT_NE(clock, old) << "clock texture kept at second " << second;
            EXPECT_NE(title, old) << "title texture kept at second " << second;
        }
        // The application let go of them: ours were the last handles.
        previousClock = {};
        previousTitle = {};
        // glIsTexture asks the current context, so the view's context is made current before the
        // check.
        saver.view(view).makeCurrent();
        EXPECT_FALSE(glIsTexture(oldClock)) << second;
        EXPECT_FALSE(glIsTexture(oldTitle)) << second;
    }
}

TEST_F(Panels, TitleIsPlacedFromItsOwnOffset) {
    const struct {
        int second;
        float clockX, titleX;  // before the draw
    } cases[] = {
        {0, 370, 210},   // both shown, the title still coming in (to 218)
        {57, 370, -150},  // the clock back, the title still away
        {16, -150, 370},  // the clock away, the title still shown
    };
    // A first draw runs setup, so the offsets set in each case are not overwritten.
    drawAt(0);
    for (const auto& c : cases) {
        app().clockPanelX = c.clockX;
        app().titlePanelX = c.titleX;
        app().clockPanelOut = c.second >= 16 && c.second <= 56;
        drawAt(c.second);
        // The title's window is 17 to 57: at 0 the title goes from 210 to 210 + 0.05 * 160 = 218;
        // at 57 it stays at -150, which puts it at 950, past the right edge.
        const float titleX = eased(c.titleX, c.second >= 17 && c.second <= 57 ? -150.0f : 370.0f, 1);
        ASSERT_EQ(app().titlePanelX, titleX);
        const float left = kWidth - titleX;
        const float right = left + static_cast<float>(app().titleTexture.getWidth());
        const cinder::Surface8u frame = saver.snapshot(view);

        // Dark title ink: below the clock's band, and only where the title's own offset puts it.
        int dark = 0, leftmost = INT_MAX;
        // The search starts below the band's last row, so the clock's white-on-band text is left
        // out.
        for (int py = static_cast<int>(kStartPanelY) + 31; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px)
                if (isDark(frame.getPixel(px, py))) {
                    ++dark;
                    leftmost = std::min(leftmost, px);
                    ASSERT_GE(px, left - 1) << c.second << ": " << px << "," << py;
                    ASSERT_LE(px, right + 1) << c.second << ": " << px << "," << py;
                }
        // The title can only show when its left edge lies inside the view; otherwise no dark pixel
        // may appear.
        if (left < kWidth) {
            EXPECT_GT(dark, 50) << c.second;
            EXPECT_LT(leftmost, left + 6) << c.second;  // the "C" begins near the image's left edge
        } else {
            EXPECT_EQ(dark, 0) << c.second;
        }
    }
}

TEST_F(Panels, TextKeepsItsColourOverTheSceneWithStraightAlpha) {
    drawAt(0);
    app().clockPanelX = app().titlePanelX = 370;
    drawAt(0);
    const cinder::Surface8u frame = saver.snapshot(view);
    const int x = kWidth - 370, y = static_cast<int>(kStartPanelY);
    const Rgb8 background = {kBackgroundRgb[0], kBackgroundRgb[1], kBackgroundRgb[2]};
    saver.view(view).makeCurrent();
    // Texels and pixels meet one to one, so the anti-aliased edges show the blend exactly.
    const auto title = overlayOf(frame, imageOf(app().titleTexture), x, y + 40, {kBand, kBand, kBand}, background);
    const auto clock = overlayOf(frame, imageOf(app().clockTexture), x, y, morvane::testing::kWhiteRgb,
                                 morvane::testing::kBandRgb);
    EXPECT_GT(title.partial, 100);
    EXPECT_EQ(title.mismatched, 0);
    EXPECT_GT(clock.partial, 100);
    EXPECT_EQ(clock.mismatched, 0);
}

TEST_F(Panels, ImagesAreAsHighAsTheirFontSizesMake) {
    drawAt(0);
    // The expected image height is the font's ascent, descent and leading added up and rounded up,
    // for sizes 20 and 16.
    const auto lineHeight = [](float size) {
        const cinder::Font font("HelveticaNeue-Light", size);
        return static_cast<int>(std::ceil(font.getAscent() + font.getDescent() + font.getLeading()));
    };
    EXPECT_EQ(app().clockTexture.getHeight(), lineHeight(20));
    EXPECT_EQ(app().titleTexture.getHeight(), lineHeight(16));
    // The heights keep the 20 to 16 ratio to within one pixel of the title's height.
    EXPECT_NEAR(static_cast<double>(app().clockTexture.getHeight()) / app().titleTexture.getHeight(), 20.0 / 16.0,
                1.0 / app().titleTexture.getHeight());
}

TEST_F(Panels, ANewHeightTakesTheWholeRangeWhenTheDrawIsExactlyOne) {
    // Going away first makes the draw at 57 a return.
    drawAt(30);
    cinder::Rand::sBase.seed(morvane::testing::kSeedWithFifthDrawOne);
    // Four outputs skipped, so the height takes the fifth, which is exactly 1: 100 + 1 * (500 -
    // 100) gives 500, the top of the range.
    cinder::Rand::sBase.discard(4);
    drawAt(57);
    EXPECT_EQ(app().panelY, static_cast<float>(kHeight - 100));
}

class NarrowView : public Panels {
protected:
    static constexpr int kNarrow = 300;
    NarrowView() : Panels(kNarrow, kHeight) {}
};

TEST_F(NarrowView, BothLinesBeginBeyondTheLeftEdge) {
    drawAt(0);
    app().clockPanelX = app().titlePanelX = 370;
    drawAt(0);
    const cinder::Surface8u frame = saver.snapshot(view);
    // x is 300 - 370 = -70, so both lines begin 70 points left of the view and the band's left
    // edge, 25 points further, is off the view too.
    const int x = kNarrow - 370, y = static_cast<int>(kStartPanelY);
    ASSERT_LT(x, 0);
    // The band spans the whole width; the lines show only what lies right of their first 70 points.
    for (int px = 0; px < kNarrow; ++px)
        for (int py : {y - 5, y - 1, y + 29}) ASSERT_TRUE(isBand(frame.getPixel(px, py))) << px << "," << py;
    const Rgb8 background = {kBackgroundRgb[0], kBackgroundRgb[1], kBackgroundRgb[2]};
    saver.view(view).makeCurrent();
    const auto clock = overlayOf(frame, imageOf(app().clockTexture), x, y, morvane::testing::kWhiteRgb,
                                 morvane::testing::kBandRgb);
    const auto title = overlayOf(frame, imageOf(app().titleTexture), x, y + 40, {kBand, kBand, kBand}, background);
    EXPECT_GT(clock.partial, 50);
    EXPECT_EQ(clock.mismatched, 0);
    EXPECT_GT(title.partial, 50);
    EXPECT_EQ(title.mismatched, 0);
}

}  // namespace
