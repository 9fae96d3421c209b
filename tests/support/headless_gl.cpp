#include "support/headless_gl.h"

namespace morvane::testing {

std::shared_ptr<host::EglDisplay> sharedDisplay() {
    // Never terminated: terminating EGL at exit unloads the GL driver before the leak checker
    // runs, which then can no longer tell (or suppress) the driver's own allocations.
    static const auto* display = new std::shared_ptr<host::EglDisplay>(host::EglDisplay::open());
    return *display;
}

HeadlessGl::HeadlessGl(int width, int height, int samples)
    : mView(std::make_unique<host::HeadlessView>(sharedDisplay(), cinder::Vec2<int>(width, height))) {
    mView->createContext(samples, nullptr);
}

GLint glInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

Rgb pixelAt(const cinder::Surface8u& surface, int x, int y) {
    const std::uint8_t* p = surface.getPixel(x, y);
    return {p[0], p[1], p[2]};
}

}  // namespace morvane::testing
