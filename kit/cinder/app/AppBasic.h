#pragma once

#include "cinder/app/App.h"

namespace cinder::app {

// A plain application object. Never launched here: constructing one leaves the
// current application alone, and it has no platform object, window or events.
class AppBasic : public App {
public:
    AppBasic() = default;

    // Asks the platform object to quit; one that was never launched has none, so nothing happens.
    void quit() override;
    // Never launched, so never a window: throws ExcInvalidWindow.
    Window* getWindow() const override;
};

}  // namespace cinder::app
