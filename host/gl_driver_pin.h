#pragma once

namespace morvane::host {

// Keeps the GL drivers now loaded in the process loaded until it ends. Closing the last display
// would unload them; a driver's own long-lived allocations are then referenced from nowhere, and the
// leak checker of a sanitized build reports them as leaks of an unknown module that no suppression can
// name, hiding any real leak among them. Call once a context exists.
void keepGlDriversLoaded();

}  // namespace morvane::host
