#include "x11_host.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <poll.h>

#include "frame_clock.h"
#include "gl_driver_pin.h"
#include "x11_view.h"

namespace morvane::host {

namespace {

using Clock = FrameClock::Clock;

// The application starts anew at a view's new size once the size has held this long, so that a window
// being dragged larger, as the settings dialog's preview is, does not restart it at every step.
constexpr std::chrono::milliseconds kResizeSettleTime{300};

// --fps reports once per period.
constexpr std::chrono::seconds kFrameRateReportPeriod{5};

std::shared_ptr<X11Display> openDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        throw UsageError("no X display: DISPLAY is not set (use --headless to draw offscreen)");
    auto display = X11Display::open(name);
    if (!display) throw UsageError(std::string("cannot open the X display \"") + name + "\"");
    return display;
}

std::unique_ptr<X11View> makeView(const std::shared_ptr<X11Display>& display, const Options& options) {
    switch (options.target) {
    case Target::Root:
        return X11View::rootWindow(display);
    case Target::GivenWindow: {
        auto view = X11View::existingWindow(display, options.windowId);
        char id[24];
        std::snprintf(id, sizeof id, "0x%lx", options.windowId);
        if (!view)
            throw UsageError(std::string("there is no window ") + id + " on the X display \"" +
                             DisplayString(display->get()) + "\"");
        if (!view->canBeDrawnInto())
            throw UsageError(std::string("window ") + id + " is input-only, so nothing can be drawn into it");
        return view;
    }
    default:
        return X11View::newWindow(display, options.sizes.front());
    }
}

// --fps: the frames shown per second, once every few seconds.
class FrameRateReport {
public:
    explicit FrameRateReport(Clock::time_point start) : mSince(start) {}
    void frameShown(Clock::time_point now) {
        ++mFrames;
        const std::chrono::duration<double> elapsed = now - mSince;
        if (elapsed >= kFrameRateReportPeriod) {
            std::cout << "morvane: " << static_cast<int>(mFrames / elapsed.count() * 10 + 0.5) / 10.0
                      << " frames per second" << std::endl;
            mFrames = 0;
            mSince = now;
        }
    }

private:
    Clock::time_point mSince;
    int mFrames = 0;
};

void reportOversize(const X11View& view, const Options& options) {
    const auto size = view.getSize();
    char id[24];
    std::snprintf(id, sizeof id, "0x%lx", view.window());
    std::cerr << "morvane: " << (options.target == Target::Root ? "the root window " : "window ") << id << " is "
              << size.x << "x" << size.y << ", larger than OpenGL can draw here (" << view.getMaxSide()
              << " per side); nothing is drawn until it is smaller" << std::endl;
}

timespec toTimespec(Clock::duration duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds);
    return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

}  // namespace

int runOnX11(cinder::app::ScreenSaverLayer& layer, const Options& options, StopSignals& signals) {
    const auto display = openDisplay();
    Display* dpy = display->get();
    // Armed once for the whole run: every frame and the teardown talk GLX, and the view's own guards
    // inside then cost nothing.
    GlxFaultGuard guard(dpy);
    auto ownedView = makeView(display, options);
    X11View& view = *ownedView;
    const Window window = view.window();
    cinder::app::ScreenSaverLayer::ViewId id = 0;
    try {
        id = layer.startView(std::move(ownedView));
    } catch (const std::exception&) {
        // As in a frame: a window handed to us that went away while the context was being made on it
        // is the end of the run, not a failure.
        display->exitIfConnectionLost();
        XWindowAttributes attributes;
        if (options.target != Target::GivenWindow || XGetWindowAttributes(dpy, window, &attributes)) throw;
        return 0;
    }
    keepGlDriversLoaded();

    FrameClock clock(std::chrono::duration<double>(layer.getAnimationInterval()), Clock::now());
    FrameRateReport frameRate(Clock::now());
    bool resizePending = false;  // since the last restart
    Clock::time_point resizedAt{};
    bool oversizeReported = false;
    bool running = true;
    while (running) {
        // Xlib may have queued events while the last frame talked to the server; those never wake poll.
        while (running && XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            switch (view.handleEvent(event)) {
            case X11View::Event::Resized:
                layer.viewResized(id);
                resizePending = true;
                resizedAt = Clock::now();
                break;
            case X11View::Event::Closed: running = false; break;
            case X11View::Event::Nothing: break;
            }
        }
        if (!running || signals.received()) break;

        const auto now = Clock::now();
        if (clock.isDue(now)) {
            // A window larger than the context can draw looks empty to the driver: nothing is drawn
            // until it is smaller again, and then the application starts anew at its size.
            const bool fits = view.fitsContext();
            if (!fits && !oversizeReported) reportOversize(view, options);
            oversizeReported = !fits;
            if (!fits) {
                clock.frameRun(now);
                continue;
            }
            try {
                if (resizePending && now - resizedAt >= kResizeSettleTime) {
                    // The application sizes its buffer and its camera's aspect to the view at setup.
                    layer.restartApp();
                    resizePending = false;
                }
                layer.animateOneFrame(id);
                if (layer.needsDisplay(id) && view.isViewable()) {
                    layer.display(id);
                    if (options.showFrameRate) frameRate.frameShown(now);
                }
            } catch (const std::exception&) {
                // A window handed to us may vanish between its DestroyNotify and our drawing into it:
                // that is the end of the run, not a failure.
                if (view.windowExists()) throw;
                running = false;
            }
            clock.frameRun(now);
            continue;
        }

        XFlush(dpy);
        pollfd watched[] = {{display->fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        const timespec timeout = toTimespec(clock.untilDue(Clock::now()));
        if (ppoll(watched, 2, &timeout, nullptr) < 0 && errno != EINTR)
            throw std::runtime_error("waiting for X events failed");
    }
    layer.stopView(id);
    return 0;
}

}  // namespace morvane::host
