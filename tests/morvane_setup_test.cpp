#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "MorvaneApp.h"
#include "cinder/Rand.h"
#include "cinder/app/App.h"
#include "cinder/gl/gl.h"
#include "support/app_support.h"
#include "support/layer_harness.h"
#include "support/scene_support.h"

using namespace morvane::testing;
using cinder::Vec3;
using cinder::app::App;
using cinder::app::AppScreenSaver;
using cinder::app::RendererGl;

namespace {

// A tick found by searching std::mt19937 seeds: the fifth output of 23499617 is at least
// 0xFFFFFF80, an output that converts to exactly 2^32 as a float.
constexpr std::uint64_t kTickWithFifthDrawOne = 23499617;

std::uint64_t firstTickWhere(const std::function<bool(const StartDraws&)>& wanted) {
    for (std::uint64_t tick = 0;; ++tick)
        if (wanted(referenceStartDraws(tick))) return tick;
}

// The screen saver's first animation tick on one view: setup and the first update, no draw.
class FirstTick {
public:
    FirstTick(cinder::Vec2<int> size) {
        mView = mSaver.start(size);
        mSaver.layer().animateOneFrame(mView);
    }
    MorvaneApp& app() { return morvaneApp(mSaver); }

private:
    HeadlessScreenSaver mSaver{&ScreenSaverFactoryMethod};
    HeadlessScreenSaver::ViewId mView = 0;
};

TEST(Entry, MakesTheCurrentApplicationAtThirtyFramesPerSecondWith16SampleViews) {
    HeadlessScreenSaver saver(&ScreenSaverFactoryMethod);
    AppScreenSaver* app = saver.layer().getApp();
    ASSERT_NE(dynamic_cast<MorvaneApp*>(app), nullptr);
    EXPECT_EQ(App::get(), app);
    EXPECT_EQ(AppScreenSaver::sInstance, app);

    EXPECT_EQ(app->getSettings().getFrameRate(), 30.0f);
    EXPECT_DOUBLE_EQ(saver.layer().getAnimationInterval(), 1.0 / 30.0);

    auto renderer = std::dynamic_pointer_cast<RendererGl>(app->getDefaultRenderer());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->getAntiAliasing(), 5);
    EXPECT_EQ(renderer->getSamples(), 16);
}

TEST(Entry, ApplicationIsDestroyedCleanlyWhetherOrNotSetupRan) {
    {
        // Made and deleted with no view ever: nothing but empty handles to release.
        std::unique_ptr<AppScreenSaver> app(ScreenSaverFactoryMethod(nullptr));
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(App::get(), app.get());
        const MorvaneApp& fresh = dynamic_cast<const MorvaneApp&>(*app);
        EXPECT_EQ(fresh.cubeController, nullptr);
        EXPECT_FALSE(fresh.fbo);
        EXPECT_FALSE(fresh.clockTexture);
        EXPECT_EQ(fresh.orbitAngle, 0.0f);
        EXPECT_FALSE(fresh.camDescending);
        EXPECT_EQ(fresh.camEye, Vec3<float>(0, 0, 0));
        EXPECT_EQ(fresh.orientation, cinder::Quaternion<float>());
    }
    EXPECT_EQ(App::get(), nullptr);

    {
        // A view that stops before its first tick.
        HeadlessScreenSaver saver(&ScreenSaverFactoryMethod);
        const auto view = saver.start(64, 48);
        ASSERT_NE(saver.app(), nullptr);
        saver.stop(view);
        EXPECT_EQ(saver.app(), nullptr);
    }
    EXPECT_EQ(App::get(), nullptr);

    {
        // And one that ran: the controller, the buffer and the first textures go with it.
        HeadlessScreenSaver saver(&ScreenSaverFactoryMethod);
        const auto view = saver.start(64, 48);
        saver.tick(view);
        ASSERT_NE(morvaneApp(saver).cubeController, nullptr);
        saver.stop(view);
        EXPECT_EQ(saver.app(), nullptr);
    }
    EXPECT_EQ(App::get(), nullptr);
}

// What GL itself says about the buffer: the framebuffer that drawing goes into, its attachments,
// and the texture its samples are resolved into.
struct BufferInGl {
    GLint drawSamples;
    GLint colourType;  // renderbuffer or texture
    GLint width, height, red, alpha;
    GLint depthBits, depthSamples, depthType;
    GLint textureRed, textureAlpha, minFilter, magFilter, wrapS, wrapT;
    bool operator==(const BufferInGl&) const = default;
};

void PrintTo(const BufferInGl& b, std::ostream* os) {
    *os << "{samples " << b.drawSamples << ", colour type " << b.colourType << ", " << b.width << "x" << b.height
        << ", red " << b.red << ", alpha " << b.alpha << ", depth " << b.depthBits << " bits " << b.depthSamples
        << " samples type " << b.depthType << ", texture red " << b.textureRed << " alpha " << b.textureAlpha
        << ", filters " << b.minFilter << "/" << b.magFilter << ", wrap " << b.wrapS << "/" << b.wrapT << "}";
}

BufferInGl queryBuffer(cinder::gl::Fbo& fbo) {
    BufferInGl b{};
    GLint previousFramebuffer = 0, previousRenderbuffer = 0, previousTexture = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);

    fbo.bindFramebuffer();
    glGetIntegerv(GL_SAMPLES, &b.drawSamples);
    auto attachment = [](GLenum point, GLenum what) {
        GLint value = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, what, &value);
        return value;
    };
    auto renderbuffer = [](GLint name, GLenum what) {
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(name));
        GLint value = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, what, &value);
        return value;
    };
    b.colourType = attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
    const GLint colour = attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
    if (b.colourType == GL_RENDERBUFFER) {
        b.width = renderbuffer(colour, GL_RENDERBUFFER_WIDTH);
        b.height = renderbuffer(colour, GL_RENDERBUFFER_HEIGHT);
    }
    b.red = attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE);
    b.alpha = attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE);
    b.depthType = attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
    b.depthBits = attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE);
    if (b.depthType == GL_RENDERBUFFER)
        b.depthSamples = renderbuffer(attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
                                      GL_RENDERBUFFER_SAMPLES);
    cinder::gl::Fbo::unbindFramebuffer();

    glBindTexture(GL_TEXTURE_2D, fbo.getTexture().getId());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &b.textureRed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &b.textureAlpha);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &b.minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &b.magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &b.wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &b.wrapT);

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer));
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    return b;
}

// The sample count GL gives a colour renderbuffer asked for `asked` samples: the fewest it
// supports from there up, or its most.
GLint fewestSamplesFrom(GLint asked) {
    GLint count = 0;
    glGetInternalformativ(GL_RENDERBUFFER, GL_RGB8, GL_NUM_SAMPLE_COUNTS, 1, &count);
    std::vector<GLint> supported(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) glGetInternalformativ(GL_RENDERBUFFER, GL_RGB8, GL_SAMPLES, count, supported.data());
    GLint fewest = 0;
    for (GLint each : supported)
        if (each >= asked && (fewest == 0 || each < fewest)) fewest = each;
    if (fewest == 0 && !supported.empty()) fewest = *std::max_element(supported.begin(), supported.end());
    return fewest;
}

struct SizeCase {
    cinder::Vec2<int> view;
    cinder::Vec2<int> buffer;
    float aspect;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.view.x << "x" << c.view.y; }

class StartSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StartSizes, BufferIsFourFifthsOfTheViewAndTheCameraTakesItsAspect) {
    const SizeCase c = GetParam();
    FirstTick start(c.view);
    MorvaneApp& app = start.app();

    ASSERT_TRUE(app.fbo);
    EXPECT_EQ(app.fbo.getWidth(), c.buffer.x);
    EXPECT_EQ(app.fbo.getHeight(), c.buffer.y);
    EXPECT_FALSE(app.fbo.getTexture().isFlipped());
    // Multisampled renderbuffers with two samples, or the fewest above that the platform has
    // (llvmpipe has only four); opaque RGB; a 24-bit depth buffer; a linear, clamped texture.
    const GLint samples = fewestSamplesFrom(2);
    const BufferInGl real = queryBuffer(app.fbo);
    EXPECT_EQ(real, (BufferInGl{samples, GL_RENDERBUFFER, c.buffer.x, c.buffer.y, 8, 0, 24, samples, GL_RENDERBUFFER,
                                8, 0, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE}));

    EXPECT_EQ(app.camera.getAspectRatio(), c.aspect);
    EXPECT_EQ(app.camera.getFov(), 60.0f);
    EXPECT_EQ(app.camera.getNearClip(), 5.0f);
    EXPECT_EQ(app.camera.getFarClip(), 1300.0f);
    EXPECT_EQ(app.camUp, Vec3<float>(0, 1, 0));
    EXPECT_EQ(app.camera.getWorldUp(), Vec3<float>(0, 1, 0));
    EXPECT_EQ(app.camTarget, Vec3<float>(0, 0, 0));

    // Depth testing and writing, switched on by setup; no draw has run yet.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
}

INSTANTIATE_TEST_SUITE_P(Views, StartSizes,
                         ::testing::Values(SizeCase{{640, 480}, {512, 384}, 1.3333334f},
                                           SizeCase{{333, 211}, {266, 168}, 333.0f / 211.0f}),
                         [](const auto& info) {
                             return std::to_string(info.param.view.x) + "x" + std::to_string(info.param.view.y);
                         });

// What a start drew, as far as it shows: every field that comes from a draw.
struct StartChoices {
    int colorMode, sceneMode;
    float orbitPhase, panelY;
    cinder::ColorT<float> cubeColor;
    Vec3<float> firstBoxDrift;
    bool operator==(const StartChoices&) const = default;
};

void PrintTo(const StartChoices& c, std::ostream* os) {
    *os << "{colours " << c.colorMode << ", mode " << c.sceneMode << ", phase " << c.orbitPhase << ", panel "
        << c.panelY << ", colour " << c.cubeColor.r << " " << c.cubeColor.g << " " << c.cubeColor.b << ", drift "
        << c.firstBoxDrift.x << " " << c.firstBoxDrift.y << " " << c.firstBoxDrift.z << "}";
}

// Starts back to back on the real counter, as the daemon makes them one after the other: each
// draws its own colours, mode, phase and boxes. Four starts take well under two seconds, so a
// counter of whole seconds would give at least two of them the same choices.
TEST(StartDraws, StartsBackToBackOnTheRealCounterEachDrawTheirOwn) {
    cinder::Rand::setTickCounter(nullptr);
    std::vector<StartChoices> starts;
    for (int n = 0; n < 4; ++n) {
        FirstTick start({64, 48});
        const MorvaneApp& app = start.app();
        starts.push_back({app.colorMode, app.sceneMode, app.orbitPhase, app.panelY, app.cubeController->cubeColor,
                          app.cubeController->firstChain.front()->driftSpeed});
    }
    for (std::size_t a = 0; a < starts.size(); ++a)
        for (std::size_t b = a + 1; b < starts.size(); ++b) {
            EXPECT_NE(starts[a], starts[b]) << "starts " << a << " and " << b;
            EXPECT_NE(starts[a].orbitPhase, starts[b].orbitPhase) << "starts " << a << " and " << b;
        }
}

struct PanelCase {
    int height;
    std::uint64_t tick;
    float lowest, highest;
};

void PrintTo(const PanelCase& c, std::ostream* os) { *os << "height " << c.height << ", tick " << c.tick; }

class PanelHeights : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelHeights, ComeFromTheFifthDrawAfterTheFirstBoxsReseed) {
    const PanelCase c = GetParam();
    // Every reseed reads the same tick, so the box's sequence is the tick's sequence.
    TickScope ticks(c.tick);
    FirstTick start({300, c.height});
    const float draw = asFloatDraw(output(c.tick, 5));
    const float expected = static_cast<float>(c.height - 100) - 100.0f;
    EXPECT_EQ(start.app().panelY, rounded(rounded(expected * draw) + 100.0f));
    EXPECT_GE(start.app().panelY, c.lowest);
    EXPECT_LE(start.app().panelY, c.highest);
    if (draw == 1.0f) {
        EXPECT_EQ(start.app().panelY, static_cast<float>(c.height - 100));
    }
}

// A view lower than 200 points runs the range backwards: 150 high gives 50 to 100.
INSTANTIATE_TEST_SUITE_P(Views, PanelHeights,
                         ::testing::Values(PanelCase{480, 7, 100, 380}, PanelCase{480, kTickWithFifthDrawOne, 380, 380},
                                           PanelCase{150, 7, 50, 100}, PanelCase{150, kTickWithFifthDrawOne, 50, 50}),
                         [](const auto& info) {
                             return "Height" + std::to_string(info.param.height) +
                                    (info.param.tick == kTickWithFifthDrawOne ? "DrawOne" : "OrdinaryDraw");
                         });

class StartOrder : public ::testing::TestWithParam<bool> {};

TEST_P(StartOrder, ApplicationThenControllerThenFirstBoxThenPanelHeight) {
    const bool randomColour = GetParam();
    const std::uint64_t start = firstTickWhere([&](const StartDraws& d) { return (d.colorMode >= 2) == randomColour; });
    constexpr std::uint64_t kStep = 1000;
    const StartDraws app = referenceStartDraws(start);

    // Each reseed reads the next tick: the application's, the colour's (random colours only),
    // the first box's, then the box of the first update.
    TickScope ticks(start, kStep);
    FirstTick first({640, 480});
    MorvaneApp& started = first.app();

    EXPECT_EQ(started.colorMode, app.colorMode);
    EXPECT_EQ(started.sceneMode, app.sceneMode);
    const float phaseDraw = asFloatDraw(app.phaseOutput);
    EXPECT_EQ(started.orbitPhase, rounded(phaseDraw + phaseDraw));

    std::uint64_t next = start + kStep;
    if (randomColour) {
        std::mt19937 colour(static_cast<std::uint32_t>(next));
        const float r = referenceFloat(colour), g = referenceFloat(colour), b = referenceFloat(colour);
        EXPECT_EQ(started.cubeController->cubeColor.r, rounded(rounded(r * 0.7f) + 0.1f));
        EXPECT_EQ(started.cubeController->cubeColor.g, rounded(rounded(g * 0.7f) + 0.1f));
        EXPECT_EQ(started.cubeController->cubeColor.b, rounded(rounded(b * 0.7f) + 0.1f));
        next += kStep;
    }
    const std::uint64_t firstBoxTick = next;
    ASSERT_GE(started.cubeController->firstChain.size(), 1u);
    EXPECT_EQ(started.cubeController->firstChain[0]->driftSpeed, referenceBoxDraws(firstBoxTick).driftSpeed);

    // panelY continues the first box's sequence: its fifth output.
    const float panelDraw = asFloatDraw(output(firstBoxTick, 5));
    EXPECT_EQ(started.panelY, rounded(rounded(280.0f * panelDraw) + 100.0f));

    // Setup reseeded two or three times, and the first update's box once more.
    EXPECT_EQ(ticks.reads(), randomColour ? 4 : 3);
    ASSERT_EQ(started.cubeController->firstChain.size(), 2u);
    EXPECT_EQ(started.cubeController->firstChain[1]->driftSpeed, referenceBoxDraws(next + kStep).driftSpeed);
}

INSTANTIATE_TEST_SUITE_P(ColourModes, StartOrder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RandomColour" : "FixedColour"; });

}  // namespace
