// morvane: the screen saver as a program, in the manner of an xscreensaver hack.
// Exit status: 0 when stopped, 1 when the screen saver failed, 2 for a bad request (see --help).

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

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A message becomes one line: compiler logs and the like come with line breaks of their own.
std::string oneLine(std::string_view text) {
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
        line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Messages can hold what came from outside (an argument, $DISPLAY, a path): escaped, so that they
// cannot drive the terminal.
int fail(int status, std::string_view message) {
    std::cerr << "morvane: " << morvane::host::printable(oneLine(message)) << std::endl;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace morvane::host;
    try {
        // First of all, before the GL driver starts any thread.
        StopSignals signals;

        const std::vector<std::string_view> args(argv + 1, argv + argc);
        const char* screensaverWindow = std::getenv("XSCREENSAVER_WINDOW");
        const Options options = parseOptions(
            args, screensaverWindow ? std::optional<std::string_view>(screensaverWindow) : std::nullopt);
        if (options.help) {
            std::cout << usageText();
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
