/*
 * Tries each soname in order with the dynamic loader and stops at the first that loads; when none
 * does, it throws one error that joins every loader reason with "; ".
 */
#include "shared_library.h"

#include <stdexcept>
#include <string>

#include <dlfcn.h>

namespace morvane::host {

void loadSharedLibrary(std::initializer_list<const char*> sonames, std::string_view what) {
    std::string reasons;
    for (const char* soname : sonames) {
        // RTLD_NODELETE keeps the library after the handle is closed.
        if (void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) {
            dlclose(handle);
            return;
        }
        // Read straight after the failed dlopen, since dlerror reports the most recent error and
        // then clears it.
        const char* reason = dlerror();
        if (!reasons.empty()) reasons += "; ";
        reasons += reason ? reason : std::string(soname) + ": not loaded";
    }
    throw std::runtime_error("cannot load " + std::string(what) + ": " + reasons);
}

}  // namespace morvane::host
