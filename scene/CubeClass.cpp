#include "CubeClass.h"

#include "cinder/Rand.h"
#include "cinder/gl/gl.h"

namespace {

// The slab is one thirteenth of its edge deep (the float nearest 1/13).
constexpr float kDepthFactor = 0.07692308f;
constexpr float kQuarterTurn = 90.0f;
constexpr double kScaleStep = 0.01;

}  // namespace

CubeClass::CubeClass(cinder::ColorT<float> color_)
    : translation(0, 0, 0),
      rotation(0, 0, 0),
      driftSpeed(0, 0, 0),
      driftOffset(0, 0, 0),
      size(15.0f),
      stepLength(10.5f),
      color(color_),
      clearing(false),
      spinAngle(0.0f),
      scale(1.0f) {
    // Every box reseeds the shared generator, then makes exactly four draws in this order.
    cinder::Rand::randomize();
    const int direction = cinder::Rand::nextInt(4);
    driftSpeed.x = cinder::Rand::nextFloat() - 0.5f;
    driftSpeed.y = cinder::Rand::nextFloat() - 0.5f;
    driftSpeed.z = cinder::Rand::nextFloat() - 0.5f;

    // A turn about an axis leaves that axis in place, so the step lands on the turned frame's same axis.
    switch (direction) {
    case 0:
        translation.x += stepLength;
        rotation.x = kQuarterTurn;
        break;
    case 1:
        translation.y -= stepLength;
        rotation.y = kQuarterTurn;
        break;
    case 2:
        translation.x -= stepLength;
        rotation.x = kQuarterTurn;
        break;
    default:
        translation.y += stepLength;
        rotation.y = kQuarterTurn;
        break;
    }
}

void CubeClass::setup() {}

void CubeClass::update() {
    if (!clearing) return;
    driftOffset += driftSpeed;
    // The step is taken in double precision; the float result is what the sequence depends on.
    if (scale > 0.0f) scale = static_cast<float>(static_cast<double>(scale) - kScaleStep);
    if (!(scale > 0.0f)) scale = 0.0f;
}

void CubeClass::draw() {
    glColor4f(color.r, color.g, color.b, 1.0f);
    // Outside the push: the next box of the chain starts from this box's frame.
    cinder::gl::rotate(rotation);
    cinder::gl::translate(translation);

    cinder::gl::pushMatrices();
    // The spin counts draws, not updates.
    if (clearing) spinAngle += 1.0f;
    glRotatef(spinAngle, 1.0f, 1.0f, 1.0f);
    const double s = scale;
    glScaled(s, s, s);
    cinder::gl::drawCube(driftOffset, cinder::Vec3<float>(size, size, size * kDepthFactor));
    cinder::gl::popMatrices();
}

void CubeClass::startClear() { clearing = true; }
