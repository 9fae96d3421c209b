#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "cinder/Surface.h"
#include <epoxy/gl.h>

#include "egl_headless.h"

namespace morvane::testing {

// The surfaceless EGL display, opened once per test program.
std::shared_ptr<host::EglDisplay> sharedDisplay();

// A real GL context on an offscreen view of the given size, current while the object lives.
class HeadlessGl {
public:
    explicit HeadlessGl(int width = 64, int height = 64, int samples = 0);

    host::HeadlessView& view() { return *mView; }
    cinder::Surface8u snapshot() { return mView->snapshot(); }

private:
    std::unique_ptr<host::HeadlessView> mView;
};

// One integer of GL state.
GLint glInteger(GLenum name);

using Rgb = std::array<std::uint8_t, 3>;
// The pixel at (x, y), y counted from the top.
Rgb pixelAt(const cinder::Surface8u& surface, int x, int y);

}  // namespace morvane::testing
