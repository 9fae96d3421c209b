/*
 * Turns an application maker into a layer factory and drives that layer headlessly. Each factory
 * call builds a fresh app, attaches the layer's impl, launches it with a GL renderer and gives the
 * layer the raw pointer. HeadlessScreenSaver puts views on the shared EGL display, keeps their ids
 * in start order, and forwards ticks, resizes and stops to the layer.
 */
#include "support/layer_harness.h"

#include <algorithm>

#include "support/headless_gl.h"

namespace morvane::testing {

cinder::app::ScreenSaverLayer::Factory launching(
    std::function<std::unique_ptr<cinder::app::AppScreenSaver>()> make, int antiAliasing) {
    return [make = std::move(make), antiAliasing](void* impl) -> cinder::app::AppScreenSaver* {
        std::unique_ptr<cinder::app::AppScreenSaver> app = make();
        app->setImpl(impl);
        cinder::app::AppScreenSaver::executeLaunch(
            app.get(), std::make_shared<cinder::app::RendererGl>(antiAliasing), "TestApp");
        // Released only after launch succeeds, so a throw from setImpl or executeLaunch still
        // deletes the app.
        return app.release();
    };
}

HeadlessScreenSaver::HeadlessScreenSaver(cinder::app::ScreenSaverLayer::Factory factory)
    : mLayer(std::make_unique<cinder::app::ScreenSaverLayer>(std::move(factory))) {}

HeadlessScreenSaver::ViewId HeadlessScreenSaver::start(cinder::Vec2<int> size) {
    ViewId id = mLayer->startView(std::make_unique<host::HeadlessView>(sharedDisplay(), size));
    mViews.push_back(id);
    return id;
}

void HeadlessScreenSaver::tick(ViewId id) {
    mLayer->animateOneFrame(id);
    // Like a host loop, it redraws only when the animation tick left a redraw pending.
    if (mLayer->needsDisplay(id)) mLayer->display(id);
}

void HeadlessScreenSaver::tickAll() {
    for (ViewId id : mViews) tick(id);
}

void HeadlessScreenSaver::resize(ViewId id, cinder::Vec2<int> size) {
    view(id).resize(size);
    mLayer->viewResized(id);
}

void HeadlessScreenSaver::stop(ViewId id) {
    mLayer->stopView(id);
    // Erase-remove drops the id, so tickAll stops ticking this view.
    mViews.erase(std::remove(mViews.begin(), mViews.end(), id), mViews.end());
}

cinder::Surface8u HeadlessScreenSaver::snapshot(ViewId id) { return view(id).snapshot(); }

host::HeadlessView& HeadlessScreenSaver::view(ViewId id) {
    // start() hands the layer HeadlessViews; the static_cast relies on that.
    return static_cast<host::HeadlessView&>(mLayer->getPlatformView(id));
}

}  // namespace morvane::testing
