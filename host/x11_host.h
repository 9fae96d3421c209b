#pragma once

#include "cinder/app/ScreenSaverLayer.h"
#include "options.h"
#include "stop_signals.h"

namespace morvane::host {

// Runs the screen saver on $DISPLAY (a new window, the root window or a given window) at the layer's
// frame rate until a stop signal arrives or the window is closed or destroyed; then runs the layer's
// stop path and returns the exit status, 0.
// Throws UsageError when there is no display or no such window; anything the application or GL
// throws passes through.
int runOnX11(cinder::app::ScreenSaverLayer& layer, const Options& options, StopSignals& signals);

}  // namespace morvane::host
