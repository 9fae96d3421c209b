#pragma once

// Helpers for the application's tests: starting the real screen saver on headless views with a
// chosen mode, and the camera's formulas rounded one operation at a time.

#include <cmath>
#include <cstdint>
#include <random>

#include "MorvaneApp.h"
#include "cinder/Vector.h"
#include "support/layer_harness.h"

namespace morvane::testing {

// What a start draws from a generator seeded with `tick`, before the scene reseeds it.
struct StartDraws {
    int colorMode;
    int sceneMode;
    std::uint32_t phaseOutput;
};

// The n-th output of a generator seeded with `tick`.
inline std::uint32_t output(std::uint64_t tick, int n) {
    std::mt19937 generator(static_cast<std::uint32_t>(tick));
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = generator();
    return value;
}

// The float draw the kit makes of one output.
inline float asFloatDraw(std::uint32_t out) { return static_cast<float>(out) * 0x1p-32f; }

inline StartDraws referenceStartDraws(std::uint64_t tick) {
    std::mt19937 generator(static_cast<std::uint32_t>(tick));
    StartDraws draws{};
    draws.colorMode = static_cast<int>(generator() % 8u);
    draws.sceneMode = static_cast<int>(generator() % 5u);
    draws.phaseOutput = generator();
    return draws;
}

// The smallest tick whose start draws that mode.
inline std::uint64_t tickForSceneMode(int sceneMode) {
    for (std::uint64_t tick = 0;; ++tick)
        if (referenceStartDraws(tick).sceneMode == sceneMode) return tick;
}

inline MorvaneApp& morvaneApp(HeadlessScreenSaver& saver) { return dynamic_cast<MorvaneApp&>(*saver.app()); }

// A float result stored and read back, so the compiler cannot fuse it into the next operation.
inline float rounded(float value) {
    volatile float stored = value;
    return stored;
}

// The circling eye for azimuth a and height h, one single-precision rounding per operation.
inline cinder::Vec3<float> referenceCirclingEye(float azimuth, float height) {
    const float elevation = rounded(rounded(std::sin(rounded(0.9f * azimuth)) * 0.62831855f) + 0.7853982f);
    const float ca = std::cos(azimuth), sa = std::sin(azimuth);
    const float ce = std::cos(elevation), se = std::sin(elevation);
    return {rounded(rounded(ca * 150.0f) * ce), rounded(se * 150.0f), rounded(rounded(rounded(sa * 150.0f) * ce) + height)};
}

}  // namespace morvane::testing
