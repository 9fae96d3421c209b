#include "cinder/app/ScreenSaverLayer.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "cinder/gl/gl.h"

namespace cinder::app {

struct ScreenSaverLayer::View {
    View(ViewId id_, std::unique_ptr<PlatformView> platform_)
        : id(id_), platform(std::move(platform_)), window(*platform) {}

    ViewId id;
    std::unique_ptr<PlatformView> platform;
    Window window;
    // Asked for a redraw since the last update; a new view has.
    bool askedForRedraw = true;
    bool redrawPending = false;
    // Viewport and window matrices are due: at the first tick and after every resize.
    bool needsWindowSetUp = true;
};

ScreenSaverLayer::ScreenSaverLayer(Factory factory) : mFactory(std::move(factory)) {
    if (!mFactory) throw std::invalid_argument("the screen-saver layer needs a factory for its application");
}

ScreenSaverLayer::~ScreenSaverLayer() {
    // A destructor cannot pass failures on; every view and the application go regardless.
    while (!mViews.empty()) {
        try {
            stopView(mViews.back()->id);
        } catch (...) {
        }
    }
    // An application made without any view (asked for its settings only) goes too.
    if (mApp) {
        std::unique_ptr<AppScreenSaver> app(std::exchange(mApp, nullptr));
        try {
            app->shutdown();
        } catch (...) {
        }
    }
}

AppScreenSaver* ScreenSaverLayer::getApp() {
    if (!mApp) {
        AppScreenSaver* app = mFactory(this);
        if (!app) throw std::runtime_error("the screen saver's factory made no application");
        app->setImpl(this);
        mApp = app;
        mSetupDone = false;
    }
    return mApp;
}

double ScreenSaverLayer::getAnimationInterval() {
    return 1.0 / double(getApp()->getSettings().getFrameRate());
}

ScreenSaverLayer::ViewId ScreenSaverLayer::startView(std::unique_ptr<PlatformView> view) {
    if (!view) throw std::invalid_argument("startView needs a view");
    AppScreenSaver* app = getApp();
    int samples = 0;
    if (auto renderer = std::dynamic_pointer_cast<RendererGl>(app->getDefaultRenderer()))
        samples = renderer->getSamples();
    // Later views share GL objects with the first, so what setup made serves every display.
    PlatformView* shareWith = mViews.empty() ? nullptr : mViews.front()->platform.get();
    view->createContext(samples, shareWith);
    mViews.push_back(std::make_unique<View>(mNextId, std::move(view)));
    return mNextId++;
}

void ScreenSaverLayer::animateOneFrame(ViewId id) {
    View& view = find(id);
    AppScreenSaver* app = getApp();

    if (!mSetupDone) {
        activate(view);
        view.platform->makeCurrent();
        app->setup();
        mSetupDone = true;
    }

    if (view.needsWindowSetUp) {
        view.platform->makeCurrent();
        const Vec2<int> drawable = view.platform->getDrawableSize();
        const Vec2<int> points = view.platform->getSize();
        gl::setViewport(0, 0, drawable.x, drawable.y);
        gl::setMatricesWindowPersp(points.x, points.y);
        view.needsWindowSetUp = false;
        activate(view);
        app->resize();
    }

    // With several displays the scene advances once per round of redraws, so all show the same state.
    if (everyViewHasAsked()) {
        activate(view);
        view.platform->makeCurrent();
        app->update();
        for (auto& each : mViews) each->askedForRedraw = false;
    }

    if (!view.redrawPending) {
        view.redrawPending = true;
        view.askedForRedraw = true;
    }
}

bool ScreenSaverLayer::needsDisplay(ViewId id) const { return find(id).redrawPending; }

void ScreenSaverLayer::display(ViewId id) {
    View& view = find(id);
    if (!view.redrawPending) return;
    AppScreenSaver* app = getApp();
    view.platform->makeCurrent();
    activate(view);
    app->draw();
    view.platform->present();
    view.redrawPending = false;
}

void ScreenSaverLayer::viewResized(ViewId id) { find(id).needsWindowSetUp = true; }

void ScreenSaverLayer::restartApp() {
    if (!mApp) return;
    for (auto& view : mViews) {
        view->askedForRedraw = true;
        view->redrawPending = false;
        view->needsWindowSetUp = true;
    }
    endApp(mViews.empty() ? nullptr : mViews.front().get());
}

void ScreenSaverLayer::stopView(ViewId id) {
    const View* known = &find(id);
    auto it = std::find_if(mViews.begin(), mViews.end(), [known](const auto& view) { return view.get() == known; });
    // Destroyed last: the application's shutdown and destructor may still need its context.
    std::unique_ptr<View> stopped = std::move(*it);
    mViews.erase(it);
    if (mActive == stopped.get()) mActive = nullptr;
    if (!mViews.empty()) return;

    // The last view: the application goes with it, whether or not it was ever set up,
    // and a later start makes a new one.
    endApp(stopped.get());
}

void ScreenSaverLayer::endApp(View* withContext) {
    struct ActiveViewReset {
        View*& active;
        ~ActiveViewReset() { active = nullptr; }
    } reset{mActive};
    std::unique_ptr<AppScreenSaver> app(std::exchange(mApp, nullptr));
    mSetupDone = false;
    // The application's shutdown and destructor may need a context and an active view.
    if (withContext) {
        mActive = withContext;
        withContext->platform->makeCurrent();
    }
    app->shutdown();
}

std::size_t ScreenSaverLayer::getViewCount() const { return mViews.size(); }

PlatformView& ScreenSaverLayer::getPlatformView(ViewId id) const { return *find(id).platform; }

Window* ScreenSaverLayer::getActiveWindow() const { return mActive ? &mActive->window : nullptr; }

ScreenSaverLayer::View& ScreenSaverLayer::find(ViewId id) const {
    for (const auto& view : mViews)
        if (view->id == id) return *view;
    throw std::out_of_range("no started screen-saver view with id " + std::to_string(id));
}

void ScreenSaverLayer::activate(View& view) { mActive = &view; }

bool ScreenSaverLayer::everyViewHasAsked() const {
    return std::all_of(mViews.begin(), mViews.end(), [](const auto& view) { return view->askedForRedraw; });
}

}  // namespace cinder::app
