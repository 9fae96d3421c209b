/*
 * Brings up Mesa's surfaceless EGL display and gives each headless view its own OpenGL context,
 * drawing into a pbuffer of the view's size. EglDisplay::open loads the EGL and OpenGL libraries,
 * gets the surfaceless platform display, initialises it and binds the desktop OpenGL API. Views
 * hold the display by shared pointer, so it outlives every view that uses it. A view must get
 * createContext before makeCurrent or snapshot: that call picks a config, creates the context
 * (sharing objects with another headless view if one is given), makes the pbuffer, makes it
 * current and checks the GL version.
 */
#include "egl_headless.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <epoxy/gl.h>

#include "gl_requirements.h"
#include "shared_library.h"

namespace morvane::host {

namespace {

// The code comes from eglGetError at the moment this runs, so it must be called right after the
// failing EGL call; the code is printed as at least four zero-padded upper-case hex digits.
std::string eglErrorText(const char* what) {
    return std::string(what) + " failed (EGL error 0x" + [] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04X", eglGetError());
        return std::string(buf);
    }() + ")";
}

// The config with the most samples not above the request, among pbuffer configs
// with 8-bit colour and a 24-bit depth buffer.
EGLConfig chooseConfig(EGLDisplay display, int requestedSamples, int& samples) {
    // Tries sample counts downward from the request to zero, and a negative request counts as
    // zero; a request of 4 tries 4, 3, 2, 1, then 0 with no sample buffers.
    for (int s = std::max(requestedSamples, 0); s >= 0; --s) {
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                     EGL_DEPTH_SIZE, 24,
                                     EGL_SAMPLE_BUFFERS, s > 0 ? 1 : 0,
                                     EGL_SAMPLES, s,
                                     EGL_NONE};
        EGLConfig configs[64];
        EGLint count = 0;
        // A failing eglChooseConfig only moves on to the next lower count.
        if (!eglChooseConfig(display, attributes, configs, 64, &count)) continue;
        for (EGLint i = 0; i < count; ++i) {
            EGLint got = 0, red = 0;
            eglGetConfigAttrib(display, configs[i], EGL_SAMPLES, &got);
            eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &red);
            // eglChooseConfig treats sizes as minimums and may return configs with more samples or
            // deeper colour, so only an exact match is taken; samples is written only on success.
            if (got == s && red == 8) {
                samples = s;
                return configs[i];
            }
        }
    }
    // Reached when not even a single-sampled config matches.
    throw std::runtime_error("no EGL pbuffer configuration with 8-bit colour and a 24-bit depth buffer");
}

}  // namespace

std::shared_ptr<EglDisplay> EglDisplay::open() {
    // libepoxy aborts the program when it cannot load these: EGL, and OpenGL through it from either library.
    loadSharedLibrary({"libEGL.so.1"}, "EGL (from libegl1)");
    loadSharedLibrary({"libOpenGL.so.0", "libGL.so.1"}, "OpenGL (from libopengl0 or libgl1)");
    // The surfaceless platform is reached only through this EXT entry point, looked up at run
    // time.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        throw std::runtime_error("EGL has no eglGetPlatformDisplayEXT: install Mesa's EGL (libegl-mesa0)");
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        throw std::runtime_error("no surfaceless EGL display: install Mesa's EGL (libegl-mesa0)");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
        throw std::runtime_error(eglErrorText("eglInitialize on the surfaceless platform"));
    // Desktop OpenGL matches EGL_OPENGL_BIT in chooseConfig; the display is terminated here
    // because no EglDisplay owns it yet.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        throw std::runtime_error(eglErrorText("eglBindAPI(EGL_OPENGL_API)"));
    }
    return std::shared_ptr<EglDisplay>(new EglDisplay(display));
}

// Unbinds whatever is current on this thread before terminating the display.
EglDisplay::~EglDisplay() {
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(mDisplay);
}

HeadlessView::HeadlessView(std::shared_ptr<EglDisplay> display, cinder::Vec2<int> size)
    : mDisplay(std::move(display)), mSize(size) {
    if (size.x <= 0 || size.y <= 0)
        throw std::invalid_argument("a view needs a positive size, not " + std::to_string(size.x) +
                                    "x" + std::to_string(size.y));
}

// Unbinds only when this view's context is current on the calling thread, then destroys only the
// surface and context that were made.
HeadlessView::~HeadlessView() {
    EGLDisplay display = mDisplay->get();
    if (eglGetCurrentContext() == mContext)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (mSurface != EGL_NO_SURFACE) eglDestroySurface(display, mSurface);
    if (mContext != EGL_NO_CONTEXT) eglDestroyContext(display, mContext);
}

void HeadlessView::createContext(int samples, cinder::app::PlatformView* shareWith) {
    EGLDisplay display = mDisplay->get();
    mConfig = chooseConfig(display, samples, mSamples);
    EGLContext share = EGL_NO_CONTEXT;
    // Sharing needs another HeadlessView; a null pointer or any other kind of view gives an
    // unshared context.
    if (auto* other = dynamic_cast<HeadlessView*>(shareWith)) share = other->mContext;
    mContext = eglCreateContext(display, mConfig, share, nullptr);
    if (mContext == EGL_NO_CONTEXT) throw std::runtime_error(eglErrorText("eglCreateContext"));
    // The pbuffer needs mConfig, so it follows chooseConfig; the version check runs once the
    // context is current, before any other GL call.
    makeSurface();
    makeCurrent();
    requireGlForTheScene("through EGL");
}

// The new pbuffer exists before the old one is destroyed, so a failure keeps the old surface; if
// the old one was current, the context is left unbound until makeCurrent.
void HeadlessView::makeSurface() {
    EGLDisplay display = mDisplay->get();
    const EGLint attributes[] = {EGL_WIDTH, mSize.x, EGL_HEIGHT, mSize.y, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, mConfig, attributes);
    if (surface == EGL_NO_SURFACE)
        throw std::runtime_error(eglErrorText(("eglCreatePbufferSurface " + std::to_string(mSize.x) + "x" +
                                               std::to_string(mSize.y)).c_str()));
    if (mSurface != EGL_NO_SURFACE) {
        if (eglGetCurrentSurface(EGL_DRAW) == mSurface)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(display, mSurface);
    }
    mSurface = surface;
}

void HeadlessView::makeCurrent() {
    if (mContext == EGL_NO_CONTEXT) throw std::logic_error("HeadlessView::makeCurrent before createContext");
    if (!eglMakeCurrent(mDisplay->get(), mSurface, mSurface, mContext))
        throw std::runtime_error(eglErrorText("eglMakeCurrent"));
}

// A pbuffer has nothing to swap: presenting only waits until the queued GL work is done.
void HeadlessView::present() { glFinish(); }

// Before createContext only the size changes; the pbuffer is made with the context.
void HeadlessView::resize(cinder::Vec2<int> size) {
    if (size.x <= 0 || size.y <= 0) throw std::invalid_argument("a view needs a positive size");
    mSize = size;
    if (mContext != EGL_NO_CONTEXT) {
        makeSurface();
        makeCurrent();
    }
}

cinder::Surface8u HeadlessView::snapshot() {
    makeCurrent();
    cinder::Surface8u surface(mSize.x, mSize.y, false);
    // The read framebuffer and pack alignment are saved and restored, so a snapshot leaves that GL
    // state as drawing left it.
    GLint readFramebuffer = 0, packAlignment = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // Framebuffer 0 is this view's pbuffer while its context is current.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Alignment 1 makes GL write each row with no padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL's rows run bottom-up; the surface's first row is the top.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(surface.getRowBytes()) * mSize.y);
    glReadPixels(0, 0, mSize.x, mSize.y, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    // Surface row y takes GL row height-1-y; at height 1080, surface row 0 comes from GL row 1079.
    for (int y = 0; y < mSize.y; ++y)
        std::copy_n(rows.data() + static_cast<std::size_t>(mSize.y - 1 - y) * surface.getRowBytes(),
                    surface.getRowBytes(), surface.getPixel(0, y));
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    return surface;
}

}  // namespace morvane::host
