#include "gl_driver_pin.h"

#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

namespace morvane::host {

void keepGlDriversLoaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            // Mesa's DRI drivers, and the gallium library newer versions share between them.
            if (name.find("_dri.so") != std::string::npos || name.find("libgallium") != std::string::npos)
                static_cast<std::vector<std::string>*>(found)->push_back(name);
            return 0;
        },
        &drivers);
    for (const auto& driver : drivers) {
        // RTLD_NOLOAD only finds the loaded one; RTLD_NODELETE then keeps it for good.
        if (void* handle = dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
    }
}

}  // namespace morvane::host
