#include "MorvaneApp.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <numbers>

#include "cinder/Rand.h"
#include "cinder/Rect.h"
#include "cinder/gl/gl.h"

using namespace cinder;

namespace {

constexpr int kAntiAliasingLevel = 5;  // 16 samples through the renderer's table
constexpr float kFramesPerSecond = 30.0f;

constexpr int kFboSamples = 2;
constexpr int kFboCoverageSamples = 2;

constexpr float kFieldOfViewDegrees = 60.0f;
constexpr float kNearPlane = 5.0f;
constexpr float kFarPlane = 1300.0f;

constexpr float kStartHeight = 50.0f;
constexpr float kLowestHeight = 50.0f;
constexpr float kHighestHeight = 150.0f;
constexpr double kHeightStep = 0.01;
constexpr float kTrailingDistance = 50.0f;

constexpr float kOrbitRadius = 150.0f;
constexpr float kElevationRate = 0.9f;
constexpr float kElevationSwing = 0.62831855f;  // pi/5
constexpr float kElevationMiddle = 0.7853982f;  // pi/4
constexpr double kOrbitStep = 0.0015;
// The azimuth repeats every 2 pi and the elevation, sin(0.9 a), every 20 pi / 9, so both repeat
// together every 20 pi. Keeping the angle inside one such period keeps its float precision, and
// with it the step, the same however long the saver runs; unbounded, the step would coarsen and
// finally vanish at 32768 rad (about seven days), freezing the camera.
constexpr double kOrbitPeriod = 20.0 * std::numbers::pi;

constexpr int kPanelMargin = 100;

}  // namespace

extern "C" app::AppScreenSaver* ScreenSaverFactoryMethod(void* impl) {
    auto application = std::make_unique<MorvaneApp>();
    application->setImpl(impl);
    app::RendererRef renderer = std::make_shared<app::RendererGl>(kAntiAliasingLevel);
    app::AppScreenSaver::executeLaunch(application.get(), renderer, "MorvaneApp");
    return application.release();
}

void MorvaneApp::prepareSettings(Settings* settings) { settings->setFrameRate(kFramesPerSecond); }

void MorvaneApp::setup() {
    Rand::randomize();
    colorMode = Rand::nextInt(8);
    sceneMode = Rand::nextInt(5);
    const float phaseDraw = Rand::nextFloat();
    orbitPhase = phaseDraw + phaseDraw;

    // The controller's constructor reseeds the generator again (for a random colour and its first box).
    cubeController = std::make_unique<CubeController>(colorMode, sceneMode);
    cubeController->setup();

    gl::Fbo::Format format;
    format.setColorInternalFormat(GL_RGB);
    format.setSamples(kFboSamples);
    format.setCoverageSamples(kFboCoverageSamples);
    const int width = getWindow()->getSize().x;
    const int height = getWindow()->getSize().y;
    // Four fifths of the view while the viewport keeps the whole view: the buffer keeps the
    // lower-left part of the camera's picture, which draw() then enlarges over the window. A view of
    // one or a few pixels still gets a buffer of at least one.
    fbo = gl::Fbo(std::max(1, (4 * width) / 5), std::max(1, (4 * height) / 5), format);

    gl::enableDepthRead(true);
    gl::enableDepthWrite(true);

    camHeight = kStartHeight;
    camEye = Vec3<float>(0, 0, kStartHeight);
    camTarget = Vec3<float>(0, 0, 0);
    camUp = Vec3<float>(0, 1, 0);
    camera.setPerspective(kFieldOfViewDegrees, getWindowAspectRatio(), kNearPlane, kFarPlane);
    camera.lookAt(camEye, camTarget, camUp);

    // Drawn after the controller's reseeds, so it continues the first box's sequence.
    const int panelHeight = getWindow()->getSize().y;
    panelY = Rand::nextFloat(static_cast<float>(kPanelMargin), static_cast<float>(panelHeight - kPanelMargin));
}

void MorvaneApp::update() {
    // Nothing reports a clock that cannot be read; the panels then keep the last good time.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local) != nullptr) timeInfo = local;

    if (sceneMode == 0 || sceneMode == 1) {
        const float azimuth = orbitAngle + orbitPhase;
        const float elevation = std::sin(kElevationRate * azimuth) * kElevationSwing + kElevationMiddle;
        const float sinAzimuth = std::sin(azimuth);
        const float cosAzimuth = std::cos(azimuth);
        const float sinElevation = std::sin(elevation);
        const float cosElevation = std::cos(elevation);
        camEye = Vec3<float>((cosAzimuth * kOrbitRadius) * cosElevation, sinElevation * kOrbitRadius,
                             (sinAzimuth * kOrbitRadius) * cosElevation + camHeight);

        const double step = sceneMode == 1 ? -kOrbitStep : kOrbitStep;
        double angle = static_cast<double>(static_cast<float>(static_cast<double>(orbitAngle) + step));
        if (std::fabs(angle) >= kOrbitPeriod) angle -= std::copysign(kOrbitPeriod, angle);
        orbitAngle = static_cast<float>(angle);
    } else {
        const Vec3<float> head = cubeController->getCamTargetPos();
        camEye = Vec3<float>(head.x, head.y, (head.z + camHeight) + kTrailingDistance);
        camTarget = head;
    }

    camera.lookAt(camEye, camTarget, camUp);
    cubeController->update();

    // The direction turns only once the height has gone past a bound, not on reaching it.
    if (camDescending) {
        camHeight = static_cast<float>(static_cast<double>(camHeight) - kHeightStep);
        if (!(camHeight >= kLowestHeight)) camDescending = false;
    } else {
        camHeight = static_cast<float>(static_cast<double>(camHeight) + kHeightStep);
        if (camHeight > kHighestHeight) camDescending = true;
    }
}

void MorvaneApp::draw() {
    fbo.bindFramebuffer();
    gl::clear(ColorA(1, 1, 1, 1), true);
    cubeController->draw(camera, orientation);
    gl::Fbo::unbindFramebuffer();

    // The last box leaves its colour current, and the texture is multiplied by it.
    glColor4f(1, 1, 1, 1);
    gl::enableAlphaBlending(false);
    gl::clear(ColorA(1, 1, 1, 1), true);
    const gl::Texture& picture = fbo.getTexture(0);
    const Vec2<int> size = getWindow()->getSize();
    Rectf window;
    window.set(0, 0, static_cast<float>(size.x), static_cast<float>(size.y));
    // Not flagged as flipped: the buffer's first row, the picture's bottom, lands at the top.
    gl::draw(picture, window);
    gl::disableAlphaBlending();

    renderText();
}
