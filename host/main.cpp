// morvane: the screen saver as a program, in the manner of an xscreensaver hack.
// Exit status: 0 when stopped, 1 when the screen saver failed, 2 for a bad request (see --help).

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cinder/app/App.h"
#include "cinder/app/AppScreenSaver.h"
#include "cinder/app/ScreenSaverLayer.h"
#include "headless_host.h"
#include "options.h"
#include "stop_signals.h"
#include "x11_host.h"

namespace {

using namespace morvane::host;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Messages can hold what came from outside (an argument, $DISPLAY, a path): escaped as they are, so that
// they cannot drive the terminal and still say exactly what was given. A compiler log's line breaks
// come out as \n, which keeps it one line too.
int fail(int status, std::string_view message) {
    // An earlier failed write to standard error must not silence this line.
    std::cerr.clear();
    std::cerr << "morvane: " << printable(message) << std::endl;
    return status;
}

int run(const std::vector<std::string_view>& args, StopSignals& signals) {
    try {
        const char* screensaverWindow = std::getenv("XSCREENSAVER_WINDOW");
        const Options options = parseOptions(
            args, screensaverWindow ? std::optional<std::string_view>(screensaverWindow) : std::nullopt);
        if (options.help) {
            std::cout << usageText() << std::flush;
            return 0;
        }

        cinder::app::ScreenSaverLayer layer(&ScreenSaverFactoryMethod);
        if (options.target == Target::Headless) return runHeadless(layer, options, signals, std::cout);
        return runOnX11(layer, options, signals);
    } catch (const UsageError& error) {
        return fail(kExitUsage, error.what());
    } catch (const cinder::app::ResourceLoadExc& error) {
        return fail(kExitFailure,
                    std::string(error.what()) + " (looked in " + error.getSearchedDirectory().string() + ")");
    } catch (const std::exception& error) {
        return fail(kExitFailure, error.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The very first act, before anything could start a thread: every thread inherits the mask, so a
    // stop signal at any instant from here on is the watchdog's to take.
    StopSignals::blockEarly();
    // A closed pipe or a file-size limit makes a write fail (EPIPE, EFBIG) and takes the documented path
    // instead of killing the process. Output to a closed stream is then dropped.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        // The watchdog stays until the last line is written: that line may wait on a full pipe too.
        StopSignals signals;
        const int status = run(std::vector<std::string_view>(argv + 1, argv + argc), signals);
        std::cout.flush();
        return status;
    } catch (const std::exception& error) {
        return fail(kExitFailure, error.what());
    }
}
