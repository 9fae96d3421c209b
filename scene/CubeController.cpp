#include "CubeController.h"

#include <iostream>

#include "cinder/Rand.h"
#include "cinder/app/App.h"
#include "cinder/gl/gl.h"

namespace {

constexpr int kFullChain = 2000;
// The second chain trails the first by this many boxes.
constexpr int kSecondChainLead = 501;
// In growth mode 0 the second chain grows only while the first holds fewer than this.
constexpr int kKeptSecondChainEnd = 1000;
// Updates of a dissolve; the update after the last one empties the chains.
constexpr int kEmptyAtClearCount = 111;
// Share of the remaining distance the camera target moves at each draw.
constexpr float kEasing = 0.001f;

void drawChain(const CubeController::Chain& chain) {
    for (const auto& box : chain) box->draw();
}

}  // namespace

CubeController::CubeController(int colorMode, int growthMode_)
    : shader(),
      camTargetPos(0, 0, 0),
      headPos(0, 0, 0),
      basePos(0, 0, 0),
      growthMode(growthMode_),
      clearCount(0),
      cubeColor(0, 0, 0) {
    if (colorMode == 0) {
        cubeColor = cinder::ColorT<float>(0.8f, 0.0f, 0.0f);
    } else if (colorMode == 1) {
        cubeColor = cinder::ColorT<float>(0.8f, 0.8f, 0.8f);
    } else {
        // Each channel in [0.1, 0.8], red drawn first.
        cinder::Rand::randomize();
        cubeColor.r = cinder::Rand::nextFloat() * 0.7f + 0.1f;
        cubeColor.g = cinder::Rand::nextFloat() * 0.7f + 0.1f;
        cubeColor.b = cinder::Rand::nextFloat() * 0.7f + 0.1f;
    }
    firstChain.push_back(std::make_unique<CubeClass>(cubeColor));
}

CubeController::~CubeController() {
    // The boxes go before the shader and the kit base.
    firstChain.clear();
    secondChain.clear();
}

void CubeController::setup() {
    // Only a source that does not compile is handled here; a missing or unreadable file is the caller's.
    try {
        cinder::DataSourceRef vertexSource = cinder::app::App::loadResource("cube.vert");
        cinder::DataSourceRef fragmentSource = cinder::app::App::loadResource("cube.frag");
        shader = cinder::gl::GlslProg(vertexSource, fragmentSource, {}, 0, 4, 0);
    } catch (const cinder::gl::GlslProgCompileExc& exc) {
        std::cout << exc.what() << std::endl;
        // Never launched, so this does nothing: the screen saver keeps running, unshaded.
        quit();
        return;
    }
}

void CubeController::update() {
    // Every test below sees the count from before this call's appends or emptying.
    const auto entryCount = static_cast<int>(firstChain.size());

    if (growthMode == 0) {
        if (entryCount < kFullChain) firstChain.push_back(std::make_unique<CubeClass>(cubeColor));
        if (entryCount >= kSecondChainLead && entryCount < kKeptSecondChainEnd)
            secondChain.push_back(std::make_unique<CubeClass>(cubeColor));
        return;
    }

    if (entryCount >= kFullChain) {
        for (const auto& box : firstChain) box->startClear();
        for (const auto& box : secondChain) box->startClear();
        if (entryCount == kFullChain) ++clearCount;
    }
    if (clearCount >= kEmptyAtClearCount) {
        // clear() keeps the storage, so the next cycle appends without reallocating.
        firstChain.clear();
        secondChain.clear();
        clearCount = 0;
    }
    if (entryCount < kFullChain) {
        firstChain.push_back(std::make_unique<CubeClass>(cubeColor));
        if (entryCount >= kSecondChainLead) secondChain.push_back(std::make_unique<CubeClass>(cubeColor));
    }
    for (const auto& box : firstChain) box->update();
    for (const auto& box : secondChain) box->update();
}

void CubeController::draw(const cinder::Camera& camera, cinder::Quaternion<float>) {
    namespace gl = cinder::gl;

    gl::enableDepthRead(true);
    gl::enableDepthWrite(true);

    // Fixed-function fog with these values never changes a colour; the box shader reads them.
    const GLfloat fogColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glFogfv(GL_FOG_COLOR, fogColor);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogi(GL_FOG_START, -30);
    glFogi(GL_FOG_END, -500);
    glHint(GL_FOG_HINT, GL_FASTEST);
    glEnable(GL_FOG);

    gl::pushMatrices();
    gl::setMatrices(camera);
    gl::pushMatrices();

    basePos = gl::getModelView().getTranslate();

    // After a shader that failed to compile the chains are still drawn, fixed-function.
    if (shader) shader.bind();

    gl::pushMatrices();
    drawChain(firstChain);
    const cinder::Vec3<float> headTranslation = gl::getModelView().getTranslate();
    headPos = cinder::Vec3<float>(headTranslation.x - basePos.x, headTranslation.y - basePos.y,
                                  headTranslation.z - basePos.z);
    gl::popMatrices();

    gl::pushMatrices();
    drawChain(secondChain);
    gl::popMatrices();

    gl::GlslProg::unbind();
    gl::popMatrices();

    camTargetPos.x = (headPos.x - camTargetPos.x) * kEasing + camTargetPos.x;
    camTargetPos.y = (headPos.y - camTargetPos.y) * kEasing + camTargetPos.y;
    camTargetPos.z = (headPos.z - camTargetPos.z) * kEasing + camTargetPos.z;

    gl::popMatrices();
    gl::disableDepthWrite();
    gl::disableDepthRead();
}

cinder::Vec3<float> CubeController::getCamTargetPos() { return camTargetPos; }
