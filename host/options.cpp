#include "options.h"

#include <charconv>
#include <limits>

namespace morvane::host {

namespace {

constexpr int kMaxSide = 16384;
constexpr int kMaxFrames = 100'000'000;

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A whole number with nothing around it, in the given base; nullopt when there is anything else.
template <typename Int>
std::optional<Int> parseWhole(std::string_view text, int base = 10) {
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    Int value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

int parseFrames(std::string_view text) {
    auto frames = parseWhole<int>(text);
    if (!frames || *frames < 1 || *frames > kMaxFrames)
        throw UsageError("bad frame count " + quoted(text) + ": expected a whole number from 1 to " +
                         std::to_string(kMaxFrames));
    return *frames;
}

std::vector<cinder::Vec2<int>> parseSizeList(std::string_view text) {
    std::vector<cinder::Vec2<int>> sizes;
    while (true) {
        const auto comma = text.find(',');
        sizes.push_back(parseSize(text.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return sizes;
}

}  // namespace

cinder::Vec2<int> parseSize(std::string_view text) {
    const auto x = text.find_first_of("xX");
    std::optional<int> width, height;
    if (x != std::string_view::npos) {
        width = parseWhole<int>(text.substr(0, x));
        height = parseWhole<int>(text.substr(x + 1));
    }
    if (!width || !height || *width < 1 || *height < 1 || *width > kMaxSide || *height > kMaxSide)
        throw UsageError("bad size " + quoted(text) + ": expected WIDTHxHEIGHT, each from 1 to " +
                         std::to_string(kMaxSide) + ", e.g. 1280x720");
    return {*width, *height};
}

unsigned long parseWindowId(std::string_view text, std::string_view source) {
    std::optional<unsigned long> id;
    if (text.starts_with("0x") || text.starts_with("0X"))
        id = parseWhole<unsigned long>(text.substr(2), 16);
    else
        id = parseWhole<unsigned long>(text);
    // X resource ids are 32 bits on the wire.
    if (!id || *id == 0 || *id > 0xFFFF'FFFFul)
        throw UsageError("bad window id " + quoted(text) + " in " + std::string(source) +
                         ": expected a decimal or 0x hexadecimal number");
    return *id;
}

Options parseOptions(std::span<const std::string_view> args, std::optional<std::string_view> screensaverWindow) {
    Options options;
    std::optional<Target> explicitTarget;
    bool sizeGiven = false, viewsGiven = false;
    std::string_view headlessOnly;  // the first option that needs --headless

    auto chooseTarget = [&](Target target, std::string_view option) {
        if (explicitTarget && *explicitTarget != target)
            throw UsageError("choose one of --window, --root, --window-id and --headless (" + std::string(option) +
                             " conflicts with an earlier one)");
        explicitTarget = target;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Both -name and --name, as every xscreensaver hack accepts; --name=value too.
        std::string_view name = arg;
        if (name.starts_with("--")) name.remove_prefix(2);
        else if (name.starts_with("-") && name.size() > 1) name.remove_prefix(1);
        else throw UsageError("unexpected argument " + quoted(arg) + " (see --help)");

        std::optional<std::string_view> inlineValue;
        if (const auto equals = name.find('='); equals != std::string_view::npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const std::string option = "--" + std::string(name);
        auto flag = [&] {
            if (inlineValue) throw UsageError(option + " takes no value");
        };
        auto value = [&]() -> std::string_view {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError(option + " needs a value (see --help)");
            return args[++i];
        };

        if (name == "help" || name == "h") {
            flag();
            options.help = true;
            return options;
        } else if (name == "window") {
            flag();
            chooseTarget(Target::OwnWindow, option);
        } else if (name == "root") {
            flag();
            chooseTarget(Target::Root, option);
        } else if (name == "window-id") {
            const unsigned long id = parseWindowId(value());
            if (explicitTarget == Target::GivenWindow && options.windowId != id)
                throw UsageError("--window-id given twice with different windows");
            chooseTarget(Target::GivenWindow, option);
            options.windowId = id;
        } else if (name == "headless") {
            flag();
            chooseTarget(Target::Headless, option);
        } else if (name == "fps") {
            flag();
            options.showFrameRate = true;
        } else if (name == "size") {
            options.sizes = {parseSize(value())};
            sizeGiven = true;
        } else if (name == "views") {
            options.sizes = parseSizeList(value());
            viewsGiven = true;
            if (headlessOnly.empty()) headlessOnly = "--views";
        } else if (name == "frames") {
            options.frames = parseFrames(value());
            if (headlessOnly.empty()) headlessOnly = "--frames";
        } else if (name == "snapshot") {
            const std::string_view file = value();
            if (file.empty()) throw UsageError("--snapshot needs a file name");
            options.snapshot = std::filesystem::path(file);
            if (headlessOnly.empty()) headlessOnly = "--snapshot";
        } else {
            throw UsageError("unknown option " + quoted(arg) + " (see --help)");
        }
    }

    if (sizeGiven && viewsGiven) throw UsageError("give either --size or --views, not both");

    // The daemon runs "morvane --root" with its own window in XSCREENSAVER_WINDOW: that window stands in
    // for the root, as it does for every hack; with no target given at all it is used too.
    if (screensaverWindow && !trimmed(*screensaverWindow).empty() &&
        (!explicitTarget || explicitTarget == Target::Root)) {
        options.windowId = parseWindowId(trimmed(*screensaverWindow), "XSCREENSAVER_WINDOW");
        explicitTarget = Target::GivenWindow;
    }
    options.target = explicitTarget.value_or(Target::OwnWindow);

    if (options.target != Target::Headless && !headlessOnly.empty())
        throw UsageError(std::string(headlessOnly) + " needs --headless");
    if (sizeGiven && (options.target == Target::Root || options.target == Target::GivenWindow))
        throw UsageError("--size applies to a new window or --headless, not to " +
                         std::string(options.target == Target::Root ? "the root window" : "an existing window"));
    return options;
}

std::vector<std::filesystem::path> snapshotPaths(const std::filesystem::path& first, std::size_t count) {
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0) {
            paths.push_back(first);
        } else {
            std::filesystem::path other = first;
            other.replace_filename(first.stem().string() + "-" + std::to_string(i + 1) + first.extension().string());
            paths.push_back(other);
        }
    }
    return paths;
}

std::string usageText() {
    return "Usage: morvane [OPTION]...\n"
           "A generative 3-D screen saver: chains of boxes fold through space under a moving camera.\n"
           "\n"
           "Where to draw (one of):\n"
           "  --window               a new window on $DISPLAY (the default)\n"
           "  --root                 the root window (or the window in XSCREENSAVER_WINDOW, when set)\n"
           "  --window-id ID         an existing window, ID decimal or 0x hexadecimal; without any of these\n"
           "                         options, XSCREENSAVER_WINDOW names that window when it is set\n"
           "  --headless             no display: draw offscreen, then write PNG snapshots\n"
           "\n"
           "Options:\n"
           "  --size WxH             size of the new window or the headless view (default 1280x720)\n"
           "  --fps                  print the frame rate every few seconds (window modes)\n"
           "  --frames N             headless: frames to draw before the snapshot (default 90)\n"
           "  --snapshot FILE.png    headless: write the picture there; with several views the others go\n"
           "                         to FILE-2.png, FILE-3.png, ...\n"
           "  --views WxH[,WxH...]   headless: several views of these sizes in one run (instead of --size)\n"
           "  -h, --help             show this text and exit\n"
           "\n"
           "Every option may also be written with one dash (-root, -window-id ID), as xscreensaver hacks take them,\n"
           "and with its value after '=' (--size=640x480).\n"
           "SIGTERM, SIGINT and SIGHUP, or closing the window, stop it cleanly.\n"
           "Exit status: 0 when stopped, 1 when the screen saver failed to start or run, 2 for bad options or\n"
           "a display or window that is not there.\n";
}

}  // namespace morvane::host
