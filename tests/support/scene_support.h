#pragma once

// Helpers for the block scene's tests: a repeatable tick counter, the boxes' frames as
// matrices, and the GL matrix state.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include <epoxy/gl.h>

#include "CubeClass.h"
#include "cinder/Camera.h"
#include "cinder/Matrix.h"
#include "cinder/Rand.h"
#include "cinder/Vector.h"

namespace morvane::testing {

// Makes Rand::randomize read `first`, then `first + step`, and so on, while it lives.
class TickScope {
public:
    explicit TickScope(std::uint64_t first, std::uint64_t step = 0) {
        state() = State{first, step, 0};
        cinder::Rand::setTickCounter(&read);
    }
    ~TickScope() { cinder::Rand::setTickCounter(nullptr); }
    TickScope(const TickScope&) = delete;
    TickScope& operator=(const TickScope&) = delete;

    // How many times the counter was read (one per reseed).
    int reads() const { return state().reads; }

private:
    struct State {
        std::uint64_t next = 0;
        std::uint64_t step = 0;
        int reads = 0;
    };
    // The seam takes a plain function, so its state lives here.
    static State& state() {
        static State s;
        return s;
    }
    static std::uint64_t read() {
        State& s = state();
        ++s.reads;
        const std::uint64_t value = s.next;
        s.next += s.step;
        return value;
    }
};

// What a box draws from a generator seeded with `tick`: its direction and drift speed.
struct BoxDraws {
    int direction;
    cinder::Vec3<float> driftSpeed;
};

inline float referenceFloat(std::mt19937& generator) { return static_cast<float>(generator()) * 0x1p-32f; }

inline BoxDraws referenceBoxDraws(std::uint64_t tick) {
    std::mt19937 generator(static_cast<std::uint32_t>(tick));
    BoxDraws draws{};
    draws.direction = static_cast<int>(generator() % 4u);
    draws.driftSpeed.x = referenceFloat(generator) - 0.5f;
    draws.driftSpeed.y = referenceFloat(generator) - 0.5f;
    draws.driftSpeed.z = referenceFloat(generator) - 0.5f;
    return draws;
}

// The smallest tick whose box goes in the given direction.
inline std::uint64_t tickForDirection(int direction) {
    for (std::uint64_t tick = 0;; ++tick)
        if (referenceBoxDraws(tick).direction == direction) return tick;
}

using Mat = cinder::Matrix44<double>;

inline Mat toDouble(const cinder::Matrix44<float>& m) {
    Mat d;
    for (int i = 0; i < 16; ++i) d.m[i] = m.m[i];
    return d;
}

inline Mat rotationAbout(int axis, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(radians), s = std::sin(radians);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    Mat m;
    m.at(a, a) = c;
    m.at(a, b) = -s;
    m.at(b, a) = s;
    m.at(b, b) = c;
    return m;
}

inline Mat translation(const cinder::Vec3<float>& t) {
    Mat m;
    m.at(0, 3) = t.x;
    m.at(1, 3) = t.y;
    m.at(2, 3) = t.z;
    return m;
}

// The frame a box hands on: its turn (about x, then y, then z), then its step.
inline Mat turnAndStep(const CubeClass& box) {
    return rotationAbout(0, box.rotation.x) * rotationAbout(1, box.rotation.y) * rotationAbout(2, box.rotation.z) *
           translation(box.translation);
}

// The world position of a chain's end: the origin of the frame its last box hands on.
template <typename Chain>
cinder::Vec3<double> chainEnd(const Chain& chain) {
    Mat frame;
    for (const auto& box : chain) frame = frame * turnAndStep(*box);
    return frame.getTranslate();
}

inline double maxDifference(const Mat& a, const Mat& b) {
    double worst = 0;
    for (int i = 0; i < 16; ++i) worst = std::max(worst, std::abs(a.m[i] - b.m[i]));
    return worst;
}

inline Mat currentModelView() {
    cinder::Matrix44<float> m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m.m);
    return toDouble(m);
}

struct StackDepths {
    GLint projection = 0, modelView = 0;
    bool operator==(const StackDepths&) const = default;
};

inline StackDepths stackDepths() {
    StackDepths d;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &d.projection);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &d.modelView);
    return d;
}

inline GLint matrixMode() {
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    return mode;
}

inline cinder::CameraPersp makeCamera(cinder::Vec3<float> eye, cinder::Vec3<float> target, float aspect = 1.0f) {
    cinder::CameraPersp camera;
    camera.setPerspective(60.0f, aspect, 5.0f, 1300.0f);
    camera.lookAt(eye, target, cinder::Vec3<float>(0, 1, 0));
    return camera;
}

}  // namespace morvane::testing
