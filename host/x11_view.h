#pragma once

#include <memory>
#include <string>
#include <utility>

#include "cinder/Vector.h"
#include "cinder/app/PlatformView.h"

// Xlib's headers define macros such as None and Status: kept after the kit's.
#include <epoxy/glx.h>

namespace morvane::host {

// A connection to an X display, shared by the views on it.
class X11Display {
public:
    // The display of that name; nullptr when it cannot be opened.
    // Also installs the program's X error handlers (see x11_view.cpp).
    static std::shared_ptr<X11Display> open(const std::string& name);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    Display* get() const { return mDisplay; }
    int fd() const { return ConnectionNumber(mDisplay); }
    // Whether the connection has broken (the server went away or closed it).
    bool connectionLost() const;
    // When the connection has broken, ends the program as Xlib's loss of it does (exit 1, one line).
    // A GLX call that failed is checked with this first, so that the loss is reported as such.
    void exitIfConnectionLost() const;

private:
    explicit X11Display(Display* display) : mDisplay(display) {}
    Display* mDisplay;
};

// While one exists, a fault in the GL driver after the connection to the display broke ends the program
// as the loss of the connection does (exit 1 and one line) instead of by the signal. Mesa's GLX reads
// the server's replies through xcb and uses some of them unchecked: a reply that never comes, because
// the server went away during one of the many round trips of a GLX start-up, is a null pointer it then
// reads. No order of calls avoids that, since the server may go at any moment. A fault with the
// connection intact is left to the handler that was there before (the default, or a sanitizer's).
// One at a time, on the thread that talks to the display; nested guards do nothing.
class GlxFaultGuard {
public:
    explicit GlxFaultGuard(Display* display);
    ~GlxFaultGuard();
    GlxFaultGuard(const GlxFaultGuard&) = delete;
    GlxFaultGuard& operator=(const GlxFaultGuard&) = delete;

private:
    bool mArmed = false;
};

// An X resource this program made, released on its display when the owner goes.
template <typename Handle, typename Release>
class XOwned {
public:
    XOwned() = default;
    XOwned(Display* display, Handle handle) : mDisplay(display), mHandle(handle) {}
    ~XOwned() { reset(); }
    XOwned(XOwned&& other) noexcept
        : mDisplay(other.mDisplay), mHandle(std::exchange(other.mHandle, Handle{})) {}
    XOwned& operator=(XOwned&& other) noexcept {
        if (this != &other) {
            reset();
            mDisplay = other.mDisplay;
            mHandle = std::exchange(other.mHandle, Handle{});
        }
        return *this;
    }

    Handle get() const { return mHandle; }
    explicit operator bool() const { return mHandle != Handle{}; }
    // Gives the handle up without releasing it (the server already has).
    Handle release() { return std::exchange(mHandle, Handle{}); }
    void reset() {
        if (mHandle != Handle{}) Release{}(mDisplay, mHandle);
        mHandle = Handle{};
    }

private:
    Display* mDisplay = nullptr;
    Handle mHandle{};
};

struct DestroyXWindow {
    void operator()(Display* display, Window window) const;
};
struct FreeXColormap {
    void operator()(Display* display, Colormap colormap) const;
};
struct DestroyGlxContext {
    void operator()(Display* display, GLXContext context) const;
};

// A view on an X window through GLX: a new window of its own, the root window, or an existing
// window given by id (which it draws into but never destroys).
class X11View : public cinder::app::PlatformView {
public:
    enum class Event { Nothing, Resized, Closed };

    // A new top-level window titled "Morvane"; made and mapped with its context, whose
    // configuration decides the window's visual.
    static std::unique_ptr<X11View> newWindow(std::shared_ptr<X11Display> display, cinder::Vec2<int> size);
    // The default screen's root window.
    static std::unique_ptr<X11View> rootWindow(std::shared_ptr<X11Display> display);
    // An existing window; nullptr when there is no such window. An input-only window is returned too,
    // for the caller to refuse (see canBeDrawnInto).
    static std::unique_ptr<X11View> existingWindow(std::shared_ptr<X11Display> display, Window window);

    ~X11View() override;

    // A GLX context on the window's visual (for a new window: the best visual with the most samples
    // up to the request), double buffered where the visual allows, swapping once per refresh when
    // the server offers it. Throws std::runtime_error when there is no such context.
    void createContext(int samples, cinder::app::PlatformView* shareWith) override;
    cinder::Vec2<int> getSize() const override { return mSize; }
    cinder::Vec2<int> getDrawableSize() const override { return mSize; }
    void makeCurrent() override;
    void present() override;

    // Follows the window's size, mapping and end. Events about other windows give Event::Nothing.
    Event handleEvent(const XEvent& event);
    // Whether drawing can be seen now: a window that is not mapped is not drawn into
    // (a swap to it could wait for a refresh that never comes).
    bool isViewable() const { return mMapped; }
    // Asks the server whether the window is still there.
    bool windowExists() const;

    // Whether the window is no wider or taller than the context can draw. A window that is (another
    // client may grow it to 32767x32767) looks empty to the GL driver, and nothing is drawn into it.
    bool fitsContext() const { return mSize.x <= mMaxSide && mSize.y <= mMaxSide; }
    // The largest side the context can draw; known once the context is made.
    int getMaxSide() const { return mMaxSide; }

    // False for an input-only window, which has no pixels to draw into.
    bool canBeDrawnInto() const { return !mInputOnly; }
    Window window() const { return mWindow; }
    int getSamples() const { return mSamples; }

private:
    enum class Kind { New, Root, Existing };
    X11View(std::shared_ptr<X11Display> display, Kind kind, cinder::Vec2<int> size);

    void chooseConfigForNewWindow(int samples);
    void chooseConfigForVisual(int samples);
    void makeNewWindow();
    void learnMaxSideUnbound();
    void learnMaxSide();
    void enableSwapInterval();

    std::shared_ptr<X11Display> mDisplay;
    Kind mKind;
    int mScreen = 0;
    cinder::Vec2<int> mSize;
    Window mWindow = 0;
    VisualID mVisual = 0;  // of an existing window
    bool mMapped = false;
    bool mInputOnly = false;
    Atom mDeleteWindow = 0;
    GLXFBConfig mConfig = nullptr;
    bool mDoubleBuffered = false;
    int mSamples = 0;
    int mMaxSide = 0;
    // Released in reverse order: the context before the window, the window before its colormap.
    XOwned<Colormap, FreeXColormap> mColormap;
    XOwned<Window, DestroyXWindow> mOwnWindow;
    XOwned<GLXContext, DestroyGlxContext> mContext;
};

}  // namespace morvane::host
