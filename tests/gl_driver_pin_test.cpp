// Keeping the GL driver loaded once the last display is closed, on the real surfaceless EGL display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <link.h>

#include "egl_headless.h"
#include "gl_driver_pin.h"

namespace {

// The Mesa drivers loaded in this process now.
std::vector<std::string> loadedGlDrivers() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("_dri.so") != std::string::npos || name.find("libgallium") != std::string::npos)
                static_cast<std::vector<std::string>*>(found)->push_back(name);
            return 0;
        },
        &drivers);
    return drivers;
}

// Closing the display would unload the driver, and the sanitized build's leak checker would then report
// the driver's long-lived allocations as leaks of an unknown module.
TEST(GlDriverPin, TheDriverStaysLoadedAfterTheLastDisplayIsClosed) {
    ASSERT_TRUE(loadedGlDrivers().empty()) << "a driver was loaded before any display was opened";
    std::vector<std::string> drivers;
    {
        morvane::host::HeadlessView view(morvane::host::EglDisplay::open(), {8, 8});
        view.createContext(0, nullptr);
        drivers = loadedGlDrivers();
        ASSERT_FALSE(drivers.empty()) << "no Mesa driver found in the process with a context current";
        morvane::host::keepGlDriversLoaded();
    }
    EXPECT_EQ(loadedGlDrivers(), drivers);
}

}  // namespace
