// The screen-saver layer's restart of the application, which the X host uses once a view's size has
// settled: on real headless EGL views.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "cinder/app/AppScreenSaver.h"
#include "cinder/app/ScreenSaverLayer.h"
#include "support/layer_harness.h"

namespace {

using cinder::Vec2;
using cinder::app::App;
using cinder::app::AppScreenSaver;
using morvane::testing::HeadlessScreenSaver;
using morvane::testing::launching;

// One call the layer made: which, by which application (counted from 1), with what current.
struct Call {
    // The call's name as it appears in sequence(), such as "setup".
    std::string what;
    int app = 0;
    bool contextCurrent = false;
    // Stays -1,-1 when getWindow throws ExcInvalidWindow.
    Vec2<int> windowSize{-1, -1};
    // Filled only when a context is current, as is textureAlive.
    GLint viewport[4] = {};
    bool textureAlive = false;  // the texture this application made in setup
};

struct Calls {
    std::vector<Call> list;
    // Counts the SizedApp objects constructed; it sits in the shared Calls, so it outlives each
    // application.
    int made = 0;
    std::string sequence() const {
        std::string s;
        // Joins each call's name and application number with spaces, for example "setup1 resize1".
        for (const Call& c : list) s += (s.empty() ? "" : " ") + c.what + std::to_string(c.app);
        return s;
    }
};

class SizedApp : public AppScreenSaver {
public:
    // mCalls is declared before mSerial, so it is already set when mSerial's initializer
    // increments made; swapping the two members would dereference an empty pointer.
    explicit SizedApp(std::shared_ptr<Calls> calls) : mCalls(std::move(calls)), mSerial(++mCalls->made) {}
    ~SizedApp() override { record("destroyed"); }
    void setup() override {
        // Makes a real texture so that later records can tell whether this application's GL
        // objects still exist.
        glGenTextures(1, &mTexture);
        glBindTexture(GL_TEXTURE_2D, mTexture);
        glBindTexture(GL_TEXTURE_2D, 0);
        record("setup");
    }
    void resize() override { record("resize"); }
    void update() override { record("update"); }
    void draw() override { record("draw"); }
    void shutdown() override {
        // Records before deleting the texture, so the shutdown entry reports whether the objects
        // were still there.
        record("shutdown");
        glDeleteTextures(1, &mTexture);
    }

private:
    void record(const std::string& what) {
        Call call;
        call.what = what;
        call.app = mSerial;
        // GL is queried only when EGL has a context current.
        call.contextCurrent = eglGetCurrentContext() != EGL_NO_CONTEXT;
        if (call.contextCurrent) {
            glGetIntegerv(GL_VIEWPORT, call.viewport);
            call.textureAlive = mTexture != 0 && glIsTexture(mTexture);
        }
        try {
            call.windowSize = getWindow()->getSize();
        } catch (const cinder::app::ExcInvalidWindow&) {
        }
        mCalls->list.push_back(call);
    }

    std::shared_ptr<Calls> mCalls;
    int mSerial;
    GLuint mTexture = 0;
};

TEST(LayerRestart, ShutsTheApplicationDownInAContextAndSetsUpANewOneAtTheViewsNewSize) {
    auto calls = std::make_shared<Calls>();
    HeadlessScreenSaver saver(launching<SizedApp>(calls));
    const int id = saver.start(64, 48);
    saver.tick(id);
    // Resizing the running view brings a second resize1 but no new setup.
    saver.resize(id, {96, 72});
    saver.tick(id);
    EXPECT_EQ(calls->sequence(), "setup1 resize1 update1 draw1 resize1 update1 draw1");

    saver.layer().restartApp();
    EXPECT_EQ(calls->sequence(), "setup1 resize1 update1 draw1 resize1 update1 draw1 shutdown1 destroyed1");
    // The last two entries are shutdown1 and destroyed1.
    const Call& shutdown = calls->list[calls->list.size() - 2];
    EXPECT_TRUE(shutdown.contextCurrent);
    EXPECT_TRUE(shutdown.textureAlive) << "the old application's objects are still there to release";
    // The restart keeps the view; only the application is replaced.
    EXPECT_EQ(saver.layer().getViewCount(), 1u);

    // The new application is sized as at a start: its window set-up runs again, though the view's
    // size has not changed since the last one.
    calls->list.clear();
    // restartApp only tears the application down; the new one is created and set up on the next
    // tick.
    saver.tick(id);
    EXPECT_EQ(calls->sequence(), "setup2 resize2 update2 draw2");
    EXPECT_EQ(calls->made, 2);
    ASSERT_NE(saver.app(), nullptr);
    EXPECT_EQ(App::get(), saver.app());
    // The front entry is setup2, which already sees the 96x72 window.
    EXPECT_EQ(calls->list.front().windowSize, (Vec2<int>{96, 72}));
    const Call& draw = calls->list.back();
    EXPECT_EQ(draw.viewport[2], 96);
    EXPECT_EQ(draw.viewport[3], 72);

    saver.stop(id);
    EXPECT_EQ(calls->sequence(), "setup2 resize2 update2 draw2 shutdown2 destroyed2");
}

TEST(LayerRestart, ShutsDownWithAViewActiveWhenTheActiveOneHasStopped) {
    auto calls = std::make_shared<Calls>();
    HeadlessScreenSaver saver(launching<SizedApp>(calls));
    const int first = saver.start(64, 48), second = saver.start(80, 60);
    saver.tickAll();  // the second view drew last and is the active one
    saver.stop(second);
    calls->list.clear();

    saver.layer().restartApp();
    ASSERT_EQ(calls->sequence(), "shutdown1 destroyed1");
    // The second view had stopped, so the shutdown ran on the first view's window, which is 64x48.
    EXPECT_EQ(calls->list.front().windowSize, (Vec2<int>{64, 48}));
    saver.tick(first);
    EXPECT_EQ(calls->sequence(), "shutdown1 destroyed1 setup2 resize2 update2 draw2");
}

TEST(LayerRestart, DoesNothingWithoutAnApplication) {
    auto calls = std::make_shared<Calls>();
    HeadlessScreenSaver saver(launching<SizedApp>(calls));
    const int id = saver.start(32, 24);
    saver.stop(id);
    saver.layer().restartApp();
    // With no application present, restartApp constructs no new one, so made stays at 1.
    EXPECT_EQ(calls->made, 1);
    EXPECT_EQ(calls->sequence(), "shutdown1 destroyed1");
    EXPECT_FALSE(saver.layer().hasApp());
}

}  // namespace
