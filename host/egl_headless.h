#pragma once

#include <memory>

#include <epoxy/egl.h>

#include "cinder/Surface.h"
#include "cinder/Vector.h"
#include "cinder/app/PlatformView.h"

namespace morvane::host {

// Mesa's surfaceless EGL display: no window system, no GPU needed.
class EglDisplay {
public:
    // Throws std::runtime_error naming what is missing when EGL cannot be brought up.
    static std::shared_ptr<EglDisplay> open();
    ~EglDisplay();
    EglDisplay(const EglDisplay&) = delete;
    EglDisplay& operator=(const EglDisplay&) = delete;

    EGLDisplay get() const { return mDisplay; }

private:
    explicit EglDisplay(EGLDisplay display) : mDisplay(display) {}
    EGLDisplay mDisplay;
};

// A view without a window: an offscreen multisampled pbuffer of its size with its own context.
// The pbuffer is the view's own framebuffer (framebuffer 0 while current).
class HeadlessView : public cinder::app::PlatformView {
public:
    HeadlessView(std::shared_ptr<EglDisplay> display, cinder::Vec2<int> size);
    ~HeadlessView() override;

    void createContext(int samples, cinder::app::PlatformView* shareWith) override;
    cinder::Vec2<int> getSize() const override { return mSize; }
    cinder::Vec2<int> getDrawableSize() const override { return mSize; }
    void makeCurrent() override;
    void present() override;

    // A new pbuffer of the new size; the context and its objects stay.
    void resize(cinder::Vec2<int> size);
    // The view's pixels as RGB, first row at the top. Makes the context current.
    cinder::Surface8u snapshot();
    int getSamples() const { return mSamples; }

private:
    void makeSurface();

    std::shared_ptr<EglDisplay> mDisplay;
    cinder::Vec2<int> mSize;
    EGLConfig mConfig = nullptr;
    EGLSurface mSurface = EGL_NO_SURFACE;
    EGLContext mContext = EGL_NO_CONTEXT;
    int mSamples = 0;
};

}  // namespace morvane::host
