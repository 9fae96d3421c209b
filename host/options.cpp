/*
 * Turns the arguments after the program name, plus the XSCREENSAVER_WINDOW value, into an Options
 * record, checking each value as it is read. parseOptions walks the arguments once and only
 * records flags and which headless-only option came first. After the loop it settles the target in
 * a fixed order: headless, then a window id from the arguments or the environment, then root or
 * own window. Only then does it refuse combinations that do not fit that target. Every argument
 * echoed in a UsageError goes through escaped(), so command-line bytes cannot act on the terminal.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace morvane::host {

namespace {

// Bound on each side in parseSize; usageText writes 16384 as a literal, so both must change
// together.
constexpr int kMaxSide = 16384;
// Bound on --frames; it fits in int, so parseWhole<int> overflows only for larger inputs, and
// those are refused either way.
constexpr int kMaxFrames = 100'000'000;

// The length of the well-formed UTF-8 sequence at the start of text (no overlong forms, surrogates or
// code points past U+10FFFF), or 0.
std::size_t utf8Length(std::string_view text) {
    // Bytes are read as unsigned so that the comparisons with 0xC2 and the like work where char is
    // signed.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // text must not be empty; escaped only calls this with at least one byte, the first being 0x80
    // or above.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // The second byte's range narrows by lead: 0xE0 needs 0xA0 or more (no overlong 3-byte forms),
    // 0xED at most 0x9F (no surrogates), 0xF0 at least 0x90 (no overlong 4-byte forms), 0xF4 at
    // most 0x8F (nothing past U+10FFFF).
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // Leads 0xC0 and 0xC1 would only start overlong 2-byte forms, so they fall to the final branch
    // with 0xF5 and above.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size test comes before any byte past the first is read: a cut-off "\xE2\x82" at the end
    // has size 2 < 3 and yields 0.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// For example, byte 0x1b with prefix "\\x" appends the four characters \x1b.
void appendHex(std::string& out, const char* prefix, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += prefix;
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

// See printable(); quoting also escapes the backslash and the double quote, so that a quoted
// argument shows where it ends and reads back unambiguously.
std::string escaped(std::string_view text, bool quoting) {
    std::string out;
    // Only a lower bound: each escape grows the output past the input's size.
    out.reserve(text.size());
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        // A byte is consumed per step unless the UTF-8 branch sets length to a whole sequence.
        std::size_t length = 1;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (quoting && (c == '\\' || c == '"')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c >= 0x80 && (length = utf8Length(text)) != 0) {
            // U+0080 to U+009F are control characters too: a terminal may take U+009B as the start of
            // a command, like ESC [.
            const auto second = static_cast<unsigned char>(text[1]);
            if (c == 0xC2 && second < 0xA0) appendHex(out, "\\u00", second);
            else out += text.substr(0, length);
        } else {
            // Reset because the failed utf8Length call in the condition above may have left length
            // at 0, and remove_prefix(0) would then loop forever.
            length = 1;
            appendHex(out, "\\x", c);
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string quoted(std::string_view text) { return "\"" + escaped(text, true) + "\""; }

// A whole number with nothing around it, in the given base; nullopt when there is anything else.
template <typename Int>
std::optional<Int> parseWhole(std::string_view text, int base = 10) {
    // The sign is refused here so that "-0" or "+5" is not accepted; only plain digits of the base
    // remain.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    Int value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Out-of-range values fail through the error code; trailing text such as "12abc" leaves end
    // short of the end and fails too.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    // For example "  0x1a\t": first is 2, last is 5, giving "0x1a".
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
    // Every view costs a context, buffers and a share of each frame: a bound well above any number of
    // displays keeps a typing slip from taking minutes and gigabytes.
    const auto count = static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
    if (count > static_cast<std::size_t>(Options::kMaxViews))
        throw UsageError("too many views (" + std::to_string(count) + ") in --views: at most " +
                         std::to_string(Options::kMaxViews));
    std::vector<cinder::Vec2<int>> sizes;
    while (true) {
        const auto comma = text.find(',');
        // substr(0, npos) takes the rest; an empty piece, as after a trailing comma, fails in
        // parseSize with its quoted text.
        sizes.push_back(parseSize(text.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return sizes;
}

}  // namespace

std::string printable(std::string_view text) { return escaped(text, false); }

cinder::Vec2<int> parseSize(std::string_view text) {
    // The first x splits the text: "1280x720x3" leaves "720x3" for the height, which parseWhole
    // refuses.
    const auto x = text.find_first_of("xX");
    std::optional<int> width, height;
    if (x != std::string_view::npos) {
        width = parseWhole<int>(text.substr(0, x));
        height = parseWhole<int>(text.substr(x + 1));
    }
    // With no x both stay nullopt and this throws; "0x720" fails on the zero width.
    if (!width || !height || *width < 1 || *height < 1 || *width > kMaxSide || *height > kMaxSide)
        throw UsageError("bad size " + quoted(text) + ": expected WIDTHxHEIGHT, each from 1 to " +
                         std::to_string(kMaxSide) + ", e.g. 1280x720");
    return {*width, *height};
}

unsigned long parseWindowId(std::string_view text, std::string_view source) {
    std::optional<unsigned long> id;
    // A bare "0x" leaves empty text, which parseWhole refuses, so the error below is raised.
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
    std::optional<unsigned long> windowId;  // --window-id
    // Flags are only judged after the loop, so their order on the command line does not matter.
    bool window = false, root = false, headless = false;
    bool sizeGiven = false, viewsGiven = false;
    // Kept for the first such option only, so the error names the earliest one given.
    std::string_view headlessOnly;  // the first option that needs --headless

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Both -name and --name, as every xscreensaver hack accepts; --name=value too.
        std::string_view name = arg;
        // A lone "-" falls to the throw below; a lone "--" leaves an empty name, reported as an
        // unknown option.
        if (name.starts_with("--")) name.remove_prefix(2);
        else if (name.starts_with("-") && name.size() > 1) name.remove_prefix(1);
        else throw UsageError("unexpected argument " + quoted(arg) + " (see --help)");

        std::optional<std::string_view> inlineValue;
        // Split at the first '=', so "--snapshot=a=b.png" gives the value "a=b.png".
        if (const auto equals = name.find('='); equals != std::string_view::npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Messages always name the two-dash form, even for "-size".
        const std::string option = "--" + std::string(name);
        auto flag = [&] {
            if (inlineValue) throw UsageError(option + " takes no value");
        };
        auto value = [&]() -> std::string_view {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError(option + " needs a value (see --help)");
            // Consumes the next argument and advances i past it, so "--size --root" reads "--root"
            // as the size and fails there.
            return args[++i];
        };

        if (name == "help" || name == "h") {
            flag();
            options.help = true;
            // Returns at once: arguments after it are not checked, though earlier ones already
            // were.
            return options;
        } else if (name == "window") {
            flag();
            window = true;
        } else if (name == "root") {
            flag();
            root = true;
        } else if (name == "window-id") {
            const unsigned long id = parseWindowId(value());
            // The same id given twice is accepted.
            if (windowId && *windowId != id) throw UsageError("--window-id given twice with different windows");
            windowId = id;
        } else if (name == "headless") {
            flag();
            headless = true;
        } else if (name == "fps") {
            flag();
            options.showFrameRate = true;
        } else if (name == "size") {
            // A later --size or --views replaces the list rather than adding to it.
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

    if (headless) {
        // Offscreen there is no display, so no window of any kind; the daemon's window in the
        // environment is not asked for on the command line, and is left alone.
        if (windowId || root || window)
            throw UsageError(std::string("--headless draws offscreen, without a display: it cannot go with ") +
                             (windowId ? "--window-id" : root ? "--root" : "--window"));
        // An empty path here means no --snapshot was given, since an empty value is refused above.
        if (options.snapshot.empty())
            throw UsageError("--headless needs --snapshot FILE.png: a headless run shows nothing, it only writes "
                             "the picture");
        options.target = Target::Headless;
        // Returning here skips the environment window and the headless-only check below, which
        // headless already satisfies.
        return options;
    }

    // As for every xscreensaver hack, a window handed over by id is where to draw, whatever --root or
    // --window say: the settings dialog appends --window-id to the command line of the daemon's list
    // for its preview, and the daemon passes its own window in XSCREENSAVER_WINDOW.
    if (!windowId && screensaverWindow && !trimmed(*screensaverWindow).empty())
        windowId = parseWindowId(trimmed(*screensaverWindow), "XSCREENSAVER_WINDOW");
    if (windowId) {
        options.target = Target::GivenWindow;
        options.windowId = *windowId;
    } else if (root && window) {
        throw UsageError("choose either --window or --root, not both");
    } else {
        options.target = root ? Target::Root : Target::OwnWindow;
    }

    // Judged after the target is settled: "--frames 10" without --headless fails here.
    if (!headlessOnly.empty()) throw UsageError(std::string(headlessOnly) + " needs --headless");
    // A given window keeps its own size, as the hacks do there with a geometry of their own; only the
    // root, which nobody asks for unawares, refuses one.
    if (sizeGiven && options.target == Target::Root)
        throw UsageError("--size applies to a new window or --headless, not to the root window");
    // Any sizes from --size are replaced by the one default size here.
    if (options.target == Target::GivenWindow) options.sizes = {Options::kDefaultSize};
    return options;
}

// For example "out/shot.png" with count 3 gives out/shot.png, out/shot-2.png and out/shot-3.png;
// count 0 gives an empty list.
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

// Only kMaxViews is taken from the code; the other numbers (16384, 90, 1280x720) are literals that
// must follow their constants.
std::string usageText() {
    return "Usage: morvane [OPTION]...\n"
           "A generative 3-D screen saver: chains of boxes fold through space under a moving camera.\n"
           "\n"
           "Where to draw:\n"
           "  --window               a new window on $DISPLAY (the default)\n"
           "  --root                 the root window\n"
           "  --window-id ID         an existing window, ID decimal or 0x hexadecimal\n"
           "  --headless             no display: draw offscreen, then write PNG snapshots (needs --snapshot)\n"
           "A window given by --window-id, or else by XSCREENSAVER_WINDOW when it is set, is where to draw\n"
           "whatever --root or --window say, as for every xscreensaver hack; --headless ignores\n"
           "XSCREENSAVER_WINDOW and cannot go with --window-id, --root or --window.\n"
           "A window that changes size gets a new scene at its new size once the size has held for 0.3 s;\n"
           "one larger than OpenGL can draw is left undrawn, with one line, until it is smaller.\n"
           "\n"
           "Options:\n"
           "  --size WxH             size of the new window or the headless view (default 1280x720), each\n"
           "                         side from 1 to 16384; a given window keeps its own size\n"
           "  --fps                  print the frame rate every few seconds (window modes)\n"
           "  --frames N             headless: frames to draw before the snapshot (default 90)\n"
           "  --snapshot FILE.png    headless, and required there: where to write the picture; with several\n"
           "                         views the others go to FILE-2.png, FILE-3.png, ... Each replaces the\n"
           "                         older file (through a symbolic link, its target) only once all are\n"
           "                         complete, keeping its permissions; a FIFO, device or socket there is refused\n"
           "  --views WxH[,WxH...]   headless: up to " + std::to_string(Options::kMaxViews) +
           " views of these sizes in one run (instead of --size)\n"
           "  -h, --help             show this text and exit\n"
           "\n"
           "Every option may also be written with one dash (-root, -window-id ID), as xscreensaver hacks take them,\n"
           "and with its value after '=' (--size=640x480).\n"
           "SIGTERM, SIGINT and SIGHUP, or closing the window, stop it cleanly; a stop not done 1.5 s after the\n"
           "signal (time spent stopped aside) ends it anyway, with exit 1. SIGPIPE and SIGXFSZ never end it:\n"
           "output to a closed pipe is dropped, and a file-size limit makes a failed write.\n"
           "Exit status: 0 when stopped, 1 when the screen saver failed to start or run, 2 for bad options,\n"
           "a request it cannot honour, a display or window that is not there or that OpenGL cannot draw\n"
           "into, or a snapshot that cannot be written where it was asked for.\n";
}

}  // namespace morvane::host
