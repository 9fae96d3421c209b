#pragma once

#include <ostream>

#include "cinder/app/ScreenSaverLayer.h"
#include "options.h"
#include "stop_signals.h"

namespace morvane::host {

// Runs the screen saver on offscreen EGL views of the given sizes for the given number of frames,
// counted rather than timed so that every run draws the same frames; then writes each view's snapshot
// as PNG when one is asked for (saying where on out), then runs the layer's stop path. A stop signal
// ends the frames early. Returns the exit status, 0; anything the application or GL throws passes through.
int runHeadless(cinder::app::ScreenSaverLayer& layer, const Options& options, StopSignals& signals,
                std::ostream& out);

}  // namespace morvane::host
