#pragma once

#include <ostream>

#include "cinder/app/ScreenSaverLayer.h"
#include "options.h"
#include "stop_signals.h"

namespace morvane::host {

// Runs the screen saver on offscreen EGL views of the given sizes for the given number of frames,
// counted rather than timed so that every run draws the same frames; then writes each view's snapshot
// as PNG when one is asked for (saying where on out), then runs the layer's stop path. The snapshots'
// destinations are tried before the first frame: one that cannot be written throws UsageError. No
// snapshot replaces an older picture unless all of them were written. A stop signal ends the frames
// early, and then nothing is written (saying so on out). Returns the exit status, 0; anything the
// application, GL or a failed write throws passes through.
int runHeadless(cinder::app::ScreenSaverLayer& layer, const Options& options, StopSignals& signals,
                std::ostream& out);

}  // namespace morvane::host
