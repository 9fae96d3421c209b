#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "cinder/app/App.h"
#include "cinder/app/AppScreenSaver.h"
#include "cinder/app/PlatformView.h"

namespace cinder::app {

// Connects a host's views to one application: creation at first need, setup once,
// update gating across views, window set-up on sizing, and teardown with the last view.
// Platform-neutral: a host backend supplies PlatformViews and calls these in its loop.
class ScreenSaverLayer {
public:
    // Usually &ScreenSaverFactoryMethod; any callable will do (tests inject their own applications).
    // The layer passes itself as impl and owns what comes back.
    using Factory = std::function<AppScreenSaver*(void* impl)>;
    using ViewId = int;

    explicit ScreenSaverLayer(Factory factory);
    // Stops every view left.
    ~ScreenSaverLayer();
    ScreenSaverLayer(const ScreenSaverLayer&) = delete;
    ScreenSaverLayer& operator=(const ScreenSaverLayer&) = delete;

    // The application, created through the factory at first need.
    AppScreenSaver* getApp();
    bool hasApp() const { return mApp != nullptr; }
    // 1 / frame rate of the application's settings.
    double getAnimationInterval();

    // Starts animating a view: the application at first need, then the view's context
    // (sharing with the first view's). A new view counts as having asked for a redraw.
    ViewId startView(std::unique_ptr<PlatformView> view);
    // One animation tick of the view: setup (once per application), the window set-up
    // when the view was sized, update when every view has asked since the last one,
    // then a redraw request unless one is pending.
    void animateOneFrame(ViewId id);
    bool needsDisplay(ViewId id) const;
    // The pending redraw: context current, view active, draw, present.
    void display(ViewId id);
    // The view's size changed: its window set-up runs again at its next tick.
    void viewResized(ViewId id);
    // Shuts down and deletes the application, keeping the views and their contexts; the next tick
    // makes a new one and sets it up at the views' sizes, as at a start. Nothing when there is none.
    void restartApp();
    // Removes the view; with the last one, shutdown and delete the application.
    void stopView(ViewId id);

    std::size_t getViewCount() const;
    PlatformView& getPlatformView(ViewId id) const;
    // The active view's window; nullptr when none is active.
    Window* getActiveWindow() const;

private:
    struct View;
    View& find(ViewId id) const;
    void activate(View& view);
    // Shuts the application down and deletes it, with that view's context current and the view active
    // when there is one; the next tick or start makes a new one.
    void endApp(View* withContext);
    bool everyViewHasAsked() const;

    Factory mFactory;
    AppScreenSaver* mApp = nullptr;
    bool mSetupDone = false;
    std::vector<std::unique_ptr<View>> mViews;
    View* mActive = nullptr;
    ViewId mNextId = 1;
};

}  // namespace cinder::app
