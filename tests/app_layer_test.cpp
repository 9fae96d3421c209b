// The screen-saver layer's timing rules and the application classes, on real headless EGL views.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "cinder/app/AppScreenSaver.h"
#include "cinder/app/ScreenSaverLayer.h"
#include "support/headless_gl.h"
#include "support/layer_harness.h"

namespace {

using cinder::Vec2;
using cinder::app::App;
using cinder::app::AppScreenSaver;
using cinder::app::ExcInvalidWindow;
using cinder::app::RendererGl;
using cinder::app::ScreenSaverLayer;
using morvane::testing::HeadlessScreenSaver;
using morvane::testing::launching;
using morvane::testing::pixelAt;
using morvane::testing::Rgb;

// The rectangles' colour and the clear colour of the test application, as snapshots report them.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlack{0, 0, 0};

// The most samples per pixel, up to `asked`, that the platform's EGL has among its pbuffer configs
// for OpenGL with 8-bit colour and a 24-bit depth buffer: what a view asking for `asked` gets,
// whatever the driver (llvmpipe has 4).
GLint platformsMostSamples(GLint asked) {
    const EGLDisplay display = morvane::testing::sharedDisplay()->get();
    EGLint count = 0;
    // The first call only counts the configs; the list is then fetched into a vector of that size.
    if (!eglGetConfigs(display, nullptr, 0, &count)) throw std::runtime_error("eglGetConfigs");
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglGetConfigs(display, configs.data(), count, &count);
    GLint most = 0;
    for (EGLConfig config : configs) {
        const auto attribute = [&](EGLint name) {
            EGLint value = 0;
            eglGetConfigAttrib(display, config, name, &value);
            return value;
        };
        // Skips configs that cannot back an offscreen pbuffer or that cannot render desktop
        // OpenGL.
        if (!(attribute(EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) || !(attribute(EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT))
            continue;
        if (attribute(EGL_RED_SIZE) != 8 || attribute(EGL_GREEN_SIZE) != 8 || attribute(EGL_BLUE_SIZE) != 8 ||
            attribute(EGL_DEPTH_SIZE) < 24)
            continue;
        // A config with no sample buffers counts as 0 samples, whatever EGL_SAMPLES reports.
        const GLint samples = attribute(EGL_SAMPLE_BUFFERS) > 0 ? attribute(EGL_SAMPLES) : 0;
        // Keeps the largest count not above asked; with configs of 0, 4 and 32 samples and asked
        // 16, the result is 4.
        if (samples <= asked) most = std::max(most, samples);
    }
    return most;
}

// What the application saw at one of its calls.
struct Event {
    // Names the call: setup, update, draw, shutdown or destroyed.
    std::string what;
    int app = 0;                          // which application, counted from 1
    Vec2<int> activeSize{-1, -1};         // the active window's size; -1 when there is none
    Vec2<int> surfaceSize{0, 0};          // the size of the surface current in EGL
    bool windowMatrices = false;          // a projection other than identity is loaded
    std::array<GLint, 4> viewport{};
    float aspect = 0;
    bool sharedTextureVisible = false;    // the texture made in setup is known to this context
};

struct Log {
    std::vector<Event> events;
    // Counts the applications built with this log; each RecordingApp takes the next count as its
    // serial.
    int made = 0;

    // Names joined by single spaces in call order, the form the tests compare whole.
    std::string sequence() const {
        std::string s;
        for (const Event& e : events) s += (s.empty() ? "" : " ") + e.what;
        return s;
    }
    std::vector<Event> all(const std::string& what) const {
        std::vector<Event> found;
        for (const Event& e : events)
            if (e.what == what) found.push_back(e);
        return found;
    }
};

// Returns {0, 0} when no draw surface is current, as outside every view's context.
Vec2<int> currentSurfaceSize() {
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    if (surface == EGL_NO_SURFACE) return {0, 0};
    EGLint width = 0, height = 0;
    eglQuerySurface(eglGetCurrentDisplay(), surface, EGL_WIDTH, &width);
    eglQuerySurface(eglGetCurrentDisplay(), surface, EGL_HEIGHT, &height);
    return {width, height};
}

// Records every call the layer makes; draws two red rectangles at window coordinates on black.
class RecordingApp : public AppScreenSaver {
public:
    // The serial is taken at construction, so the first application is 1 and the one after a
    // restart is 2.
    explicit RecordingApp(std::shared_ptr<Log> log, float frameRate = 0, int failingSetups = 0)
        : mLog(std::move(log)), mSerial(++mLog->made), mFrameRate(frameRate), mFailingSetups(failingSetups) {}
    ~RecordingApp() override { record("destroyed"); }

    void prepareSettings(Settings* settings) override {
        // A rate of 0 leaves the settings alone, so the default interval applies.
        if (mFrameRate > 0) settings->setFrameRate(mFrameRate);
    }
    void setup() override {
        record("setup");
        // Throws after recording, so a failed setup still shows in the log; the count drops so a
        // later setup succeeds.
        if (mFailingSetups > 0) {
            --mFailingSetups;
            throw std::runtime_error("setup failed on purpose");
        }
        // Bound once so the generated name becomes a texture object; glIsTexture in each later
        // record then tells whether that context shares objects with this one.
        glGenTextures(1, &mTexture);
        glBindTexture(GL_TEXTURE_2D, mTexture);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void update() override { record("update"); }
    void draw() override {
        record("draw");
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor3f(1, 0, 0);
        const Vec2<int> size = getWindow()->getSize();
        // The first rectangle covers x 10..50 and y 20..40; the second sits 10..30 from the right
        // edge and 5..20 from the bottom.
        glRectf(10, 20, 50, 40);
        glRectf(float(size.x - 30), float(size.y - 20), float(size.x - 10), float(size.y - 5));
    }
    void shutdown() override {
        record("shutdown");
        // Deleted here, while a context is still current.
        if (mTexture) glDeleteTextures(1, &mTexture);
    }

private:
    void record(const std::string& what) {
        Event e;
        e.what = what;
        e.app = mSerial;
        e.surfaceSize = currentSurfaceSize();
        // getWindow throws when no view is active, leaving activeSize at -1 and aspect at 0.
        try {
            e.activeSize = getWindow()->getSize();
            e.aspect = getWindowAspectRatio();
        } catch (const ExcInvalidWindow&) {
        }
        // GL state is read only while a context is current.
        if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
            GLfloat projection[16];
            glGetFloatv(GL_PROJECTION_MATRIX, projection);
            for (int i = 0; i < 16; ++i)
                if (projection[i] != (i % 5 == 0 ? 1.0f : 0.0f)) e.windowMatrices = true;
            glGetIntegerv(GL_VIEWPORT, e.viewport.data());
            e.sharedTextureVisible = mTexture != 0 && glIsTexture(mTexture);
        }
        mLog->events.push_back(e);
    }

    std::shared_ptr<Log> mLog;
    int mSerial;
    float mFrameRate;
    int mFailingSetups;
    GLuint mTexture = 0;
};

ScreenSaverLayer::Factory recording(std::shared_ptr<Log> log, float frameRate = 0, int failingSetups = 0) {
    return launching<RecordingApp>(log, frameRate, failingSetups);
}

// Each word gets a leading space so the result appends straight onto a sequence; repeated("draw",
// 2) is " draw draw".
std::string repeated(const std::string& word, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += " " + word;
    return s;
}

// ---- Timing of setup, update and draw across views ----

struct ViewsCase {
    const char* name;
    std::vector<Vec2<int>> sizes;
    int firstToTick;  // index into sizes
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const ViewsCase& c, std::ostream* os) { *os << c.name << " view(s)"; }

class LayerTiming : public ::testing::TestWithParam<ViewsCase> {};

TEST_P(LayerTiming, SetupOnceInFirstTickingViewThenOneUpdatePerRoundOfRedraws) {
    const ViewsCase& c = GetParam();
    auto log = std::make_shared<Log>();
    HeadlessScreenSaver saver(recording(log));
    std::vector<int> ids;
    for (Vec2<int> size : c.sizes) ids.push_back(saver.start(size));
    // Every round starts with the same view, which then always finds every view has asked.
    std::vector<int> order{c.firstToTick};
    // The other views follow in index order; with three views and firstToTick 1, order is 1, 0, 2.
    for (int i = 0; i < int(ids.size()); ++i)
        if (i != c.firstToTick) order.push_back(i);

    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round)
        for (int index : order) saver.tick(ids[index]);

    std::string expected = "setup";
    // Setup once, then each round one update followed by one draw per view; three views over three
    // rounds give setup and then update draw draw draw three times.
    for (int round = 0; round < kRounds; ++round) expected += " update" + repeated("draw", int(ids.size()));
    EXPECT_EQ(log->sequence(), expected);

    const Vec2<int> first = c.sizes[c.firstToTick];
    const Event setup = log->all("setup").at(0);
    EXPECT_EQ(setup.activeSize, first);
    EXPECT_EQ(setup.surfaceSize, first) << "setup runs with the ticking view's context current";
    EXPECT_FALSE(setup.windowMatrices) << "setup comes before the view's window set-up";
    EXPECT_FLOAT_EQ(setup.aspect, float(first.x) / float(first.y));

    for (const Event& update : log->all("update")) EXPECT_EQ(update.activeSize, first);
    const std::vector<Event> draws = log->all("draw");
    for (std::size_t i = 0; i < draws.size(); ++i) {
        // Draws run in tick order, so draw i belongs to the view at order[i mod the number of
        // views].
        const Vec2<int> size = c.sizes[order[i % order.size()]];
        EXPECT_EQ(draws[i].activeSize, size) << "draw " << i;
        EXPECT_EQ(draws[i].surfaceSize, size) << "draw " << i;
        EXPECT_TRUE(draws[i].windowMatrices) << "draw " << i;
        EXPECT_TRUE(draws[i].sharedTextureVisible) << "every view's context shares the first one's objects";
    }
}

// The three-view case starts ticking at index 1, so the first ticking view is not the first one
// started.
INSTANTIATE_TEST_SUITE_P(Views, LayerTiming,
                         ::testing::Values(ViewsCase{"One", {{300, 200}}, 0},
                                           ViewsCase{"Three", {{320, 240}, {200, 100}, {160, 120}}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayerTiming, UpdateWaitsUntilEveryViewHasAskedForARedraw) {
    auto log = std::make_shared<Log>();
    HeadlessScreenSaver saver(recording(log));
    const int a = saver.start(64, 48), b = saver.start(80, 60), c = saver.start(96, 72);

    saver.tick(a);  // every view is new, so all have asked
    saver.tick(a);
    saver.tick(a);
    saver.tick(b);
    // Four ticks gave four draws but only the first update, since c has not asked since that
    // update.
    EXPECT_EQ(log->sequence(), "setup update draw draw draw draw");
    saver.tick(c);  // asks only at the end of its tick
    saver.tick(a);  // now every view has asked
    EXPECT_EQ(log->sequence(), "setup update draw draw draw draw draw update draw");
}

TEST(LayerTiming, APendingRedrawIsNotRequestedAgain) {
    auto log = std::make_shared<Log>();
    HeadlessScreenSaver saver(recording(log));
    const int id = saver.start(64, 48);
    ScreenSaverLayer& layer = saver.layer();

    layer.animateOneFrame(id);  // asks for a redraw
    layer.animateOneFrame(id);  // has asked since the update: updates, but the redraw is already pending
    layer.animateOneFrame(id);  // so it has not asked again
    // needsDisplay reports the pending redraw; display then draws once and clears it.
    ASSERT_TRUE(layer.needsDisplay(id));
    layer.display(id);
    EXPECT_FALSE(layer.needsDisplay(id));
    layer.display(id);  // nothing pending: no draw
    // Two updates but one draw: the second display found nothing pending.
    EXPECT_EQ(log->sequence(), "setup update update draw");
}

// ---- Window set-up ----

TEST(LayerWindowSetUp, ViewportAndWindowMatricesFollowEverySize) {
    auto log = std::make_shared<Log>();
    HeadlessScreenSaver saver(recording(log));
    const int id = saver.start(200, 100);

    for (Vec2<int> size : {Vec2<int>{200, 100}, Vec2<int>{300, 150}, Vec2<int>{120, 160}}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        // The first size matches the started view, so no resize is made for it.
        if (saver.view(id).getSize() != size) saver.resize(id, size);
        saver.tick(id);

        const Event draw = log->all("draw").back();
        EXPECT_EQ(draw.viewport, (std::array<GLint, 4>{0, 0, size.x, size.y}));
        EXPECT_EQ(draw.activeSize, size);

        // Window coordinates: origin top-left, y down, one unit per pixel.
        const cinder::Surface8u pixels = saver.snapshot(id);
        // Pixels just inside the first rectangle's corners must be red and pixels just above,
        // below and left of it black; y 17 is above its top edge at 20, which checks the top-left
        // origin and y down.
        EXPECT_EQ(pixelAt(pixels, 11, 21), kRed);
        EXPECT_EQ(pixelAt(pixels, 48, 38), kRed);
        EXPECT_EQ(pixelAt(pixels, 30, 17), kBlack);
        EXPECT_EQ(pixelAt(pixels, 30, 42), kBlack);
        EXPECT_EQ(pixelAt(pixels, 7, 30), kBlack);
        // The same checks against the second rectangle from the current size; at 300 by 150 it
        // spans x 270..290 and y 130..145.
        EXPECT_EQ(pixelAt(pixels, size.x - 29, size.y - 19), kRed);
        EXPECT_EQ(pixelAt(pixels, size.x - 11, size.y - 6), kRed);
        EXPECT_EQ(pixelAt(pixels, size.x - 20, size.y - 3), kBlack);
        EXPECT_EQ(pixelAt(pixels, size.x - 5, size.y - 12), kBlack);
    }
    EXPECT_EQ(log->all("setup").size(), 1u) << "resizing does not set the application up again";
}

// ---- Lifecycle ----

TEST(LayerLifecycle, StopBeforeTheFirstTickDestroysTheApplicationWithoutSetup) {
    auto log = std::make_shared<Log>();
    HeadlessScreenSaver saver(recording(log));
    const int id = saver.start(64, 48);
    ASSERT_NE(saver.app(), nullptr);
    saver.stop(id);

    // No setup is logged: a view stopped before its first tick still brings shutdown and
    // destruction.
    EXPECT_EQ(log->sequence(), "shutdown destroyed");
    EXPECT_EQ(saver.app(), nullptr);
    EXPECT_EQ(App::get(), nullptr);
}

TEST(LayerLifecycle, AnApplicationMadeWithoutViewsGoesWithTheLayer) {
    auto log = std::make_shared<Log>();
    {
        ScreenSaverLayer layer(recording(log));
        EXPECT_DOUBLE_EQ(layer.getAnimationInterval(), 1.0 / 60.0);  // the first need makes the application
        EXPECT_EQ(log->made, 1);
    }
    EXPECT_EQ(log->sequence(), "shutdown destroyed");
    EXPECT_EQ(App::get(), nullptr);
}

TEST(LayerLifecycle, StoppingTheLastViewShutsDownAndDeletesTheApplication) {
    auto log = std::make_shared<Log>();
    HeadlessScreenSaver saver(recording(log));
    const int a = saver.start(64, 48), b = saver.start(80, 60);
    // Two full rounds over both views: one setup and two updates.
    saver.tickAll();
    saver.tickAll();

    saver.stop(a);
    EXPECT_EQ(log->all("shutdown").size(), 0u);
    ASSERT_NE(saver.app(), nullptr);
    saver.tick(b);  // the remaining view alone now gates update
    EXPECT_EQ(log->all("update").size(), 3u);

    saver.stop(b);
    EXPECT_EQ(saver.app(), nullptr);
    EXPECT_EQ(App::get(), nullptr);
    EXPECT_EQ(AppScreenSaver::sInstance, nullptr);
    ASSERT_GE(log->events.size(), 2u);
    // Second to last, because the destructor's record comes after shutdown's.
    const Event shutdown = log->events[log->events.size() - 2];
    EXPECT_EQ(shutdown.what, "shutdown");
    EXPECT_EQ(shutdown.surfaceSize, (Vec2<int>{80, 60})) << "shutdown runs in the last view's context";
    EXPECT_EQ(log->events.back().what, "destroyed");
}

TEST(LayerLifecycle, ARestartMakesANewApplicationAndSetsItUpAgain) {
    auto log = std::make_shared<Log>();
    HeadlessScreenSaver saver(recording(log));
    saver.tick(saver.start(64, 48));
    // Stopping the only view ends the first application; the next start makes a new one.
    saver.stop(saver.views().front());
    const int again = saver.start(96, 72);
    AppScreenSaver* second = saver.app();
    saver.tick(again);

    EXPECT_EQ(log->made, 2);
    EXPECT_EQ(App::get(), second);
    EXPECT_EQ(log->sequence(), "setup update draw shutdown destroyed setup update draw");
    EXPECT_EQ(log->events.front().app, 1);
    EXPECT_EQ(log->events.back().app, 2);
    EXPECT_EQ(log->all("setup").back().activeSize, (Vec2<int>{96, 72}));
}

TEST(LayerLifecycle, AFailingSetupReachesTheHostAndIsTriedAgainAtTheNextTick) {
    auto log = std::make_shared<Log>();
    // One failing setup, after which setups succeed.
    HeadlessScreenSaver saver(recording(log, 0, 1));
    const int id = saver.start(64, 48);

    EXPECT_THROW(saver.tick(id), std::runtime_error);
    EXPECT_EQ(log->sequence(), "setup");
    saver.tick(id);
    // The retry records a second setup, and the same tick goes on to update and draw.
    EXPECT_EQ(log->sequence(), "setup setup update draw");
    saver.stop(id);
    // The failed setup did not make another application; the one application is destroyed once, on
    // stop.
    EXPECT_EQ(log->all("destroyed").size(), 1u);
}

// ---- Settings, launch and the application classes ----

TEST(AppSettings, FrameRateGivesTheAnimationInterval) {
    struct Case {
        float frameRate;  // 0: the application keeps the default
        double interval;
    };
    // A rate of 0 keeps the default of 60 frames a second; 30 gives an interval of 1/30.
    for (const Case c : {Case{0, 1.0 / 60.0}, Case{30, 1.0 / 30.0}}) {
        auto log = std::make_shared<Log>();
        ScreenSaverLayer layer(recording(log, c.frameRate));
        EXPECT_DOUBLE_EQ(layer.getAnimationInterval(), c.interval) << "frame rate " << c.frameRate;
    }
}

TEST(AppLaunch, TheRendererAndSettingsGivenAtLaunchReachEveryViewWhileTheApplicationIsCurrent) {
    struct Case {
        int antiAliasing;
        GLint samples;  // what every view's context then has
    };
    // Level 5 asks for 16 samples, as the level table below shows, so the expectation is the
    // platform's largest pbuffer count up to 16.
    for (const Case c : {Case{0, 0}, Case{5, platformsMostSamples(16)}}) {
        SCOPED_TRACE("anti-aliasing level " + std::to_string(c.antiAliasing));
        auto log = std::make_shared<Log>();
        {
            HeadlessScreenSaver saver(
                launching([log] { return std::make_unique<RecordingApp>(log, 30); }, c.antiAliasing));
            const int a = saver.start(64, 48), b = saver.start(80, 60);
            EXPECT_EQ(App::get(), saver.app());
            EXPECT_EQ(AppScreenSaver::sInstance, saver.app());
            EXPECT_DOUBLE_EQ(saver.layer().getAnimationInterval(), 1.0 / 30.0);
            for (const int id : {a, b}) {
                // GL_SAMPLES belongs to a context, so each view's context is made current before
                // the query.
                saver.view(id).makeCurrent();
                EXPECT_EQ(morvane::testing::glInteger(GL_SAMPLES), c.samples) << "view " << id;
            }
            saver.stop(a);
            saver.stop(b);
            EXPECT_EQ(App::get(), nullptr);
            EXPECT_EQ(AppScreenSaver::sInstance, nullptr);
        }
        // Both views were served by one application.
        EXPECT_EQ(log->made, 1);
    }
}

TEST(AppWindow, GetWindowThrowsUntilAViewIsActive) {
    auto log = std::make_shared<Log>();
    RecordingApp detached(log);
    // An application not made through a layer never has an active view.
    EXPECT_THROW(detached.getWindow(), ExcInvalidWindow);

    HeadlessScreenSaver saver(recording(log));
    AppScreenSaver* app = saver.layer().getApp();
    EXPECT_THROW(app->getWindow(), ExcInvalidWindow);
    const int id = saver.start(64, 48);
    EXPECT_THROW(app->getWindow(), ExcInvalidWindow) << "a started view is active only from its first tick";
    saver.tick(id);
    EXPECT_EQ(app->getWindow()->getSize(), (Vec2<int>{64, 48}));
}

TEST(AppRenderer, AntiAliasingLevelMapsToSamplesClampedIntoTheTable) {
    // Levels below 0 give 0 and levels past the table give 32, as -1 to 0 and 9 to 32 show; level
    // 1 gives 2.
    const std::array<std::array<int, 2>, 6> levelToSamples{{{-1, 0}, {0, 0}, {1, 2}, {5, 16}, {6, 32}, {9, 32}}};
    for (auto [level, samples] : levelToSamples)
        EXPECT_EQ(RendererGl(level).getSamples(), samples) << "level " << level;
}

TEST(AppRenderer, AViewAskedForSixteenSamplesGetsThePlatformsMost) {
    auto log = std::make_shared<Log>();
    HeadlessScreenSaver saver(launching([log] { return std::make_unique<RecordingApp>(log); }, 5));
    const int id = saver.start(64, 48);

    const GLint most = platformsMostSamples(16);
    // The view reports the samples its config gave, checked below against the context's own
    // GL_SAMPLES.
    EXPECT_EQ(saver.view(id).getSamples(), most);
    saver.view(id).makeCurrent();
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, most);
    // No more than GL itself can give a framebuffer.
    EXPECT_LE(samples, morvane::testing::glInteger(GL_MAX_SAMPLES));
}

}  // namespace
