#pragma once

#include "cinder/Vector.h"

namespace cinder::app {

// One display's surface and GL context, as a host backend provides it.
// The screen-saver layer drives it; a backend implements it in one file.
class PlatformView {
public:
    virtual ~PlatformView() = default;

    // Makes this view's context, asking for that many samples per pixel (falling back to the
    // most the platform has) and sharing objects with shareWith's context when given.
    // Throws std::runtime_error with a message a person can act on when it cannot.
    virtual void createContext(int samples, PlatformView* shareWith) = 0;

    // The frame size in points, truncated toward zero; and the drawable size in pixels.
    virtual Vec2<int> getSize() const = 0;
    virtual Vec2<int> getDrawableSize() const = 0;

    // Makes the context current with the view's own framebuffer bound.
    virtual void makeCurrent() = 0;
    // Shows what was drawn (swap or flush).
    virtual void present() = 0;
};

}  // namespace cinder::app
