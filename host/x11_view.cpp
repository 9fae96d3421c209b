#include "x11_view.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <tuple>

#include <dlfcn.h>
#include <unistd.h>

#include <X11/Xlib-xcb.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include "gl_requirements.h"
#include "shared_library.h"
// UsageError: a window OpenGL cannot draw into is a bad request.
#include "options.h"

namespace morvane::host::drawable_limit {

// The largest side the context on a window can draw, kept with the window in Xlib's own per-display
// table of window data, where the XGetGeometry below can find it. 0 while the context has not said yet.
// The driver asks for the window's size at every frame: the table's id is looked up once.
XContext table() {
    static const XContext context = XStringToContext("morvane-drawable-limit");
    return context;
}

void set(Display* display, Window window, unsigned limit) {
    XSaveContext(display, window, table(), reinterpret_cast<XPointer>(static_cast<std::uintptr_t>(limit)));
}

void forget(Display* display, Window window) { XDeleteContext(display, window, table()); }

// nullopt for a drawable that is none of this program's views.
std::optional<unsigned> find(Display* display, Drawable drawable) {
    XPointer data = nullptr;
    if (XFindContext(display, drawable, table(), &data) != 0) return std::nullopt;
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(data));
}

}  // namespace morvane::host::drawable_limit

// Mesa's software GLX asks the size of the window it draws into with XGetGeometry and uses the answer
// without checking that the call succeeded. When another client has destroyed the window (the daemon
// and the settings preview do so whenever they like) the call fails, and the GL driver goes on with
// whatever its stack held as the window's size. This program's definition, exported from the
// executable, comes before Xlib's: it answers a failed call with an empty drawable, which the driver
// then treats as having nothing to draw into, until the run loop reads the window's DestroyNotify.
// A view's window wider or taller than its context can draw (any client may grow a window to
// 32767x32767) is answered as empty too: the driver would otherwise size its buffers and its XPutImage
// from it, past what it can hold. The run loop draws nothing into such a window.
extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y, unsigned* width,
                               unsigned* height, unsigned* borderWidth, unsigned* depth) {
    using Function = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    static const auto xlib = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "XGetGeometry"));
    *root = 0;
    *x = *y = 0;
    *width = *height = *borderWidth = *depth = 0;
    const Status status = xlib(display, drawable, root, x, y, width, height, borderWidth, depth);
    if (const auto limit = morvane::host::drawable_limit::find(display, drawable);
        limit && (*width > *limit || *height > *limit))
        *width = *height = 0;
    return status;
}

namespace morvane::host {

namespace {

// Requests on a window that has just gone away are expected: the screen-saver daemon and the settings
// preview destroy the windows they hand out whenever they like. Xlib's default handler would end the
// program for them; this one lets them pass, and every call whose failure matters is checked by its
// result or followed by the window's DestroyNotify.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Says why in the program's one line and leaves at once: nothing more can be done on the display, and
// cleaning up would only talk to it. Safe in a signal handler.
[[noreturn]] void exitForLostConnection() {
    static constexpr char message[] = "morvane: lost the connection to the X display\n";
    [[maybe_unused]] auto written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

// Xlib ends the process once this returns.
int lostConnection(Display*) { exitForLostConnection(); }

// What a GlxFaultGuard checks a fault against, and the handlers it stands in front of.
std::atomic<xcb_connection_t*> guardedConnection{nullptr};
struct sigaction previousSegvAction {};
struct sigaction previousBusAction {};

void onFaultInGlx(int signal, siginfo_t* info, void*) {
    xcb_connection_t* connection = guardedConnection.load();
    if (connection && xcb_connection_has_error(connection)) exitForLostConnection();
    // Not the server's doing: the handler from before takes it. A real fault happens again on return,
    // under that handler; a sent one is sent again.
    sigaction(signal, signal == SIGSEGV ? &previousSegvAction : &previousBusAction, nullptr);
    if (info->si_code <= 0) raise(signal);
}

std::string hex(unsigned long id) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

int configAttribute(Display* display, GLXFBConfig config, int attribute) {
    int value = 0;
    glXGetFBConfigAttrib(display, config, attribute, &value);
    return value;
}

// libepoxy aborts the program when it cannot load libGL for GLX.
void requireLibGl() { loadSharedLibrary({"libGL.so.1"}, "OpenGL for X (from libgl1 and libglx-mesa0)"); }

// The largest side of a drawable the current context can draw: the viewport, the textures and (from
// OpenGL 3.0) the renderbuffers the kit makes at the window's size all have to fit.
int maxDrawableSide() {
    GLint viewport[2] = {0, 0}, texture = 0, renderbuffer = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    // An older context flags the renderbuffer query as an unknown name; nothing else should see that.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    int side = std::min({viewport[0], viewport[1], texture});
    if (renderbuffer > 0) side = std::min(side, renderbuffer);
    return std::max(side, 0);
}

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

}  // namespace

GlxFaultGuard::GlxFaultGuard(Display* display) {
    if (guardedConnection.load()) return;
    guardedConnection = XGetXCBConnection(display);
    struct sigaction action {};
    action.sa_sigaction = onFaultInGlx;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previousSegvAction);
    sigaction(SIGBUS, &action, &previousBusAction);
    mArmed = true;
}

GlxFaultGuard::~GlxFaultGuard() {
    if (!mArmed) return;
    sigaction(SIGSEGV, &previousSegvAction, nullptr);
    sigaction(SIGBUS, &previousBusAction, nullptr);
    guardedConnection = nullptr;
}

void DestroyXWindow::operator()(Display* display, Window window) const { XDestroyWindow(display, window); }
void FreeXColormap::operator()(Display* display, Colormap colormap) const { XFreeColormap(display, colormap); }
void DestroyGlxContext::operator()(Display* display, GLXContext context) const {
    GlxFaultGuard guard(display);
    glXDestroyContext(display, context);
}

std::shared_ptr<X11Display> X11Display::open(const std::string& name) {
    XSetErrorHandler(ignoreXError);
    XSetIOErrorHandler(lostConnection);
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return nullptr;
    return std::shared_ptr<X11Display>(new X11Display(display));
}

X11Display::~X11Display() { XCloseDisplay(mDisplay); }

bool X11Display::connectionLost() const { return xcb_connection_has_error(XGetXCBConnection(mDisplay)) != 0; }

void X11Display::exitIfConnectionLost() const {
    if (connectionLost()) exitForLostConnection();
}

X11View::X11View(std::shared_ptr<X11Display> display, Kind kind, cinder::Vec2<int> size)
    : mDisplay(std::move(display)), mKind(kind), mScreen(DefaultScreen(mDisplay->get())), mSize(size) {}

std::unique_ptr<X11View> X11View::newWindow(std::shared_ptr<X11Display> display, cinder::Vec2<int> size) {
    if (size.x <= 0 || size.y <= 0) throw std::invalid_argument("a window needs a positive size");
    return std::unique_ptr<X11View>(new X11View(std::move(display), Kind::New, size));
}

std::unique_ptr<X11View> X11View::rootWindow(std::shared_ptr<X11Display> display) {
    Display* dpy = display->get();
    auto view = existingWindow(display, RootWindow(dpy, DefaultScreen(dpy)));
    if (!view) throw std::runtime_error("the X display has no root window");
    view->mKind = Kind::Root;
    return view;
}

std::unique_ptr<X11View> X11View::existingWindow(std::shared_ptr<X11Display> display, Window window) {
    Display* dpy = display->get();
    // Listen before asking, so that an end after the answer is sure to arrive as DestroyNotify.
    XSelectInput(dpy, window, StructureNotifyMask);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes)) return nullptr;
    auto view = std::unique_ptr<X11View>(
        new X11View(std::move(display), Kind::Existing, {attributes.width, attributes.height}));
    view->mScreen = XScreenNumberOfScreen(attributes.screen);
    view->mWindow = window;
    view->mVisual = XVisualIDFromVisual(attributes.visual);
    view->mMapped = attributes.map_state != IsUnmapped;
    view->mInputOnly = attributes.c_class == InputOnly;
    return view;
}

X11View::~X11View() {
    GlxFaultGuard guard(mDisplay->get());
    if (mContext && glXGetCurrentContext() == mContext.get()) glXMakeCurrent(mDisplay->get(), 0, nullptr);
    if (mWindow) drawable_limit::forget(mDisplay->get(), mWindow);
}

void X11View::createContext(int samples, cinder::app::PlatformView* shareWith) {
    Display* dpy = mDisplay->get();
    requireLibGl();
    GlxFaultGuard guard(dpy);
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(dpy, &errorBase, &eventBase)) {
        mDisplay->exitIfConnectionLost();
        throw std::runtime_error("the X display has no GLX extension, so OpenGL cannot draw on it");
    }

    if (mKind == Kind::New) {
        chooseConfigForNewWindow(samples);
        makeNewWindow();
    } else {
        chooseConfigForVisual(samples);
    }
    mDoubleBuffered = configAttribute(dpy, mConfig, GLX_DOUBLEBUFFER) != 0;
    mSamples = configAttribute(dpy, mConfig, GLX_SAMPLES);

    GLXContext share = nullptr;
    if (auto* other = dynamic_cast<X11View*>(shareWith); other && other->mDisplay == mDisplay)
        share = other->mContext.get();
    GLXContext context = glXCreateNewContext(dpy, mConfig, GLX_RGBA_TYPE, share, True);
    if (!context) mDisplay->exitIfConnectionLost();
    if (!context) throw std::runtime_error("cannot make an OpenGL context for window " + hex(mWindow));
    mContext = {dpy, context};
    const bool direct = glXIsDirect(dpy, context);  // asks the server only about an indirect one
    if (!direct) mDisplay->exitIfConnectionLost();
    requireDirectRendering(direct);
    makeCurrent();
    requireGlForTheScene("on the X display");
    enableSwapInterval();
}

void X11View::chooseConfigForNewWindow(int samples) {
    Display* dpy = mDisplay->get();
    for (int s = std::max(samples, 0); s >= 0; --s) {
        const int attributes[] = {GLX_X_RENDERABLE, True,
                                  GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                  GLX_RENDER_TYPE, GLX_RGBA_BIT,
                                  GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
                                  GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                                  GLX_DEPTH_SIZE, 24,
                                  GLX_DOUBLEBUFFER, True,
                                  GLX_SAMPLE_BUFFERS, s > 0 ? 1 : 0,
                                  GLX_SAMPLES, s,
                                  None};
        int count = 0;
        std::unique_ptr<GLXFBConfig[], XFreeDeleter> configs(glXChooseFBConfig(dpy, mScreen, attributes, &count));
        for (int i = 0; configs && i < count; ++i) {
            if (configAttribute(dpy, configs[i], GLX_SAMPLES) == s &&
                configAttribute(dpy, configs[i], GLX_VISUAL_ID) != 0) {
                mConfig = configs[i];
                return;
            }
        }
    }
    mDisplay->exitIfConnectionLost();
    throw std::runtime_error("the X display offers no OpenGL window configuration with 8-bit colour, "
                             "a 24-bit depth buffer and double buffering");
}

void X11View::chooseConfigForVisual(int samples) {
    // The window's visual is fixed: among the configurations on it, prefer double buffering, then a
    // 24-bit depth buffer, then the most samples up to the request.
    Display* dpy = mDisplay->get();
    int count = 0;
    std::unique_ptr<GLXFBConfig[], XFreeDeleter> configs(glXGetFBConfigs(dpy, mScreen, &count));
    std::tuple<int, int, int, int> best{-1, -1, -1, -1};
    for (int i = 0; configs && i < count; ++i) {
        GLXFBConfig config = configs[i];
        if (static_cast<VisualID>(configAttribute(dpy, config, GLX_VISUAL_ID)) != mVisual) continue;
        if (!(configAttribute(dpy, config, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT)) continue;
        if (!(configAttribute(dpy, config, GLX_RENDER_TYPE) & GLX_RGBA_BIT)) continue;
        const int configSamples = configAttribute(dpy, config, GLX_SAMPLES);
        const std::tuple<int, int, int, int> score{
            configAttribute(dpy, config, GLX_DOUBLEBUFFER) != 0,
            configAttribute(dpy, config, GLX_DEPTH_SIZE) >= 24,
            configSamples <= samples,
            configSamples <= samples ? configSamples : -configSamples};
        if (score > best) {
            best = score;
            mConfig = config;
        }
    }
    if (!mConfig) mDisplay->exitIfConnectionLost();
    // Asked for by the caller, like an input-only window: a bad request.
    if (!mConfig)
        throw UsageError(std::string(mKind == Kind::Root ? "the root window " : "window ") + hex(mWindow) +
                         " has visual " + hex(mVisual) + ", which OpenGL cannot draw into");
}

void X11View::makeNewWindow() {
    Display* dpy = mDisplay->get();
    std::unique_ptr<XVisualInfo, XFreeDeleter> visual(glXGetVisualFromFBConfig(dpy, mConfig));
    if (!visual) mDisplay->exitIfConnectionLost();
    if (!visual) throw std::runtime_error("the OpenGL configuration has no X visual");
    const Window root = RootWindow(dpy, mScreen);
    mColormap = {dpy, XCreateColormap(dpy, root, visual->visual, AllocNone)};

    XSetWindowAttributes attributes{};
    attributes.colormap = mColormap.get();
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;
    attributes.event_mask = StructureNotifyMask;
    mOwnWindow = {dpy, XCreateWindow(dpy, root, 0, 0, static_cast<unsigned>(mSize.x), static_cast<unsigned>(mSize.y),
                                     0, visual->depth, InputOutput, visual->visual,
                                     CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes)};
    mWindow = mOwnWindow.get();
    if (!mWindow) throw std::runtime_error("cannot make a window on the X display");

    XStoreName(dpy, mWindow, "Morvane");
    char resName[] = "morvane", resClass[] = "Morvane";
    XClassHint classHint{resName, resClass};
    XSetClassHint(dpy, mWindow, &classHint);
    // Closing the window through the window manager stops the program instead of killing its connection.
    mDeleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, mWindow, &mDeleteWindow, 1);
    XMapWindow(dpy, mWindow);
}

void X11View::enableSwapInterval() {
    Display* dpy = mDisplay->get();
    if (epoxy_has_glx_extension(dpy, mScreen, "GLX_EXT_swap_control"))
        glXSwapIntervalEXT(dpy, mWindow, 1);
    else if (epoxy_has_glx_extension(dpy, mScreen, "GLX_MESA_swap_control"))
        glXSwapIntervalMESA(1);
}

void X11View::learnMaxSideUnbound() {
    // Asked on no drawable at all where the driver allows it, so that the first binding to the window
    // already goes by the limit; elsewhere that binding sees an empty window, and the next frame the
    // window as it is.
    Display* dpy = mDisplay->get();
    drawable_limit::set(dpy, mWindow, 0);
    if (glXMakeContextCurrent(dpy, None, None, mContext.get())) learnMaxSide();
}

void X11View::learnMaxSide() {
    mMaxSide = maxDrawableSide();
    drawable_limit::set(mDisplay->get(), mWindow, static_cast<unsigned>(mMaxSide));
}

void X11View::makeCurrent() {
    if (!mContext) throw std::logic_error("X11View::makeCurrent before createContext");
    if (glXGetCurrentContext() == mContext.get() && glXGetCurrentDrawable() == mWindow) return;
    GlxFaultGuard guard(mDisplay->get());
    if (mMaxSide == 0) learnMaxSideUnbound();
    if (!glXMakeCurrent(mDisplay->get(), mWindow, mContext.get())) {
        mDisplay->exitIfConnectionLost();
        throw std::runtime_error("cannot make the OpenGL context current on window " + hex(mWindow));
    }
    if (mMaxSide == 0) learnMaxSide();
}

void X11View::present() {
    GlxFaultGuard guard(mDisplay->get());
    if (mDoubleBuffered)
        glXSwapBuffers(mDisplay->get(), mWindow);
    else
        glFlush();
}

X11View::Event X11View::handleEvent(const XEvent& event) {
    switch (event.type) {
    case ConfigureNotify:
        if (event.xconfigure.window == mWindow) {
            const cinder::Vec2<int> size{event.xconfigure.width, event.xconfigure.height};
            if (size != mSize) {
                mSize = size;
                return Event::Resized;
            }
        }
        break;
    case MapNotify:
        if (event.xmap.window == mWindow) mMapped = true;
        break;
    case UnmapNotify:
        if (event.xunmap.window == mWindow) mMapped = false;
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == mWindow) {
            mMapped = false;
            mOwnWindow.release();  // already gone
            return Event::Closed;
        }
        break;
    case ClientMessage:
        if (mKind == Kind::New && event.xclient.window == mWindow && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == mDeleteWindow)
            return Event::Closed;
        break;
    default:
        break;
    }
    return Event::Nothing;
}

bool X11View::windowExists() const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(mDisplay->get(), mWindow, &attributes) != 0;
}

}  // namespace morvane::host
