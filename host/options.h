#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cinder/Vector.h"

namespace morvane::host {

// The person asked for something the program cannot do as asked (a bad option or value, no display,
// no such window): the program says so in one line and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Target {
    OwnWindow,    // a new window on $DISPLAY
    Root,         // the root window
    GivenWindow,  // an existing window, by id
    Headless,     // offscreen views through EGL, a fixed number of frames
};

struct Options {
    static constexpr cinder::Vec2<int> kDefaultSize{1280, 720};
    static constexpr int kDefaultFrames = 90;
    static constexpr int kMaxViews = 16;  // more displays than anyone has

    Target target = Target::OwnWindow;
    unsigned long windowId = 0;  // for GivenWindow
    // One size per view; the own window uses the first.
    std::vector<cinder::Vec2<int>> sizes{kDefaultSize};
    int frames = kDefaultFrames;
    std::filesystem::path snapshot;  // empty: no snapshot
    bool showFrameRate = false;
    bool help = false;
};

// Parses the arguments after the program name. screensaverWindow is the value of XSCREENSAVER_WINDOW
// (nullopt when unset). As for every xscreensaver hack, a window given by --window-id, or else by
// XSCREENSAVER_WINDOW, is where to draw whatever --root or --window say; --headless ignores
// XSCREENSAVER_WINDOW and refuses --window-id, and needs --snapshot.
// Throws UsageError with a one-line message (without the program name) for anything it cannot accept;
// arguments in it are quoted and escaped (see printable()).
Options parseOptions(std::span<const std::string_view> args, std::optional<std::string_view> screensaverWindow);

// "640x480" → {640, 480}; each side from 1 to 16384. Throws UsageError.
cinder::Vec2<int> parseSize(std::string_view text);
// Decimal or 0x hexadecimal, not zero. Throws UsageError naming where the id came from.
unsigned long parseWindowId(std::string_view text, std::string_view source = "--window-id");

// Where each view's snapshot goes: the first at the given path, the others as NAME-2.png, NAME-3.png...
std::vector<std::filesystem::path> snapshotPaths(const std::filesystem::path& first, std::size_t count);

// The text as it may be shown on a terminal: control characters (\n, \t, \x1b, U+0080 to U+009F), DEL
// and bytes that are not well-formed UTF-8 become escapes, so that an argument cannot drive the terminal.
std::string printable(std::string_view text);

// The --help text.
std::string usageText();

}  // namespace morvane::host
