#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "cinder/Surface.h"
#include "cinder/Vector.h"
#include "cinder/app/AppScreenSaver.h"
#include "cinder/app/ScreenSaverLayer.h"
#include "egl_headless.h"

namespace morvane::testing {

// A factory that launches whatever `make` returns the way the real entry launches the screen
// saver: hands it the layer, gives it a GL renderer of that anti-aliasing level, makes it the
// current application and lets it prepare its settings.
cinder::app::ScreenSaverLayer::Factory launching(
    std::function<std::unique_ptr<cinder::app::AppScreenSaver>()> make, int antiAliasing = 0);

// The same for an application type, constructed anew from copies of the arguments at every launch.
template <typename AppT, typename... Args>
cinder::app::ScreenSaverLayer::Factory launching(Args... args) {
    return launching([=] { return std::unique_ptr<cinder::app::AppScreenSaver>(new AppT(args...)); });
}

// A screen-saver host without a display: a layer whose views are headless EGL views, driven by
// explicit ticks instead of a clock.
class HeadlessScreenSaver {
public:
    using ViewId = cinder::app::ScreenSaverLayer::ViewId;

    explicit HeadlessScreenSaver(cinder::app::ScreenSaverLayer::Factory factory);

    // Starts a view of that size in points (and pixels).
    ViewId start(cinder::Vec2<int> size);
    ViewId start(int width, int height) { return start({width, height}); }
    // One frame as a host loop runs it: the animation tick, then the redraw if one is pending.
    void tick(ViewId id);
    // One tick of every started view, in the order they were started.
    void tickAll();
    void resize(ViewId id, cinder::Vec2<int> size);
    void stop(ViewId id);

    // The view's pixels, first row at the top.
    cinder::Surface8u snapshot(ViewId id);
    host::HeadlessView& view(ViewId id);
    const std::vector<ViewId>& views() const { return mViews; }

    // The application, or nullptr while the layer has none (asking does not make one).
    cinder::app::AppScreenSaver* app() const { return mLayer->hasApp() ? mLayer->getApp() : nullptr; }
    cinder::app::ScreenSaverLayer& layer() { return *mLayer; }

private:
    std::unique_ptr<cinder::app::ScreenSaverLayer> mLayer;
    std::vector<ViewId> mViews;
};

}  // namespace morvane::testing
