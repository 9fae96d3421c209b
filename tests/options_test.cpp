#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame_clock.h"
#include "options.h"

namespace {

using morvane::host::FrameClock;
using morvane::host::Options;
using morvane::host::parseOptions;
using morvane::host::Target;
using morvane::host::UsageError;
using Size = cinder::Vec2<int>;

// Gives the window value a default of unset, so cases without the environment variable pass only
// the arguments.
Options parse(std::vector<std::string_view> args, std::optional<std::string_view> screensaverWindow = std::nullopt) {
    return parseOptions(args, screensaverWindow);
}

// One accepted command line and every Options field it must produce; screensaverWindow is the
// environment value, with nullopt meaning the variable is unset.
struct GoodCase {
    std::vector<std::string_view> args;
    std::optional<std::string_view> screensaverWindow;
    Target target;
    unsigned long windowId;
    std::vector<Size> sizes;
    int frames;
    std::string snapshot;
    bool showFrameRate;
};

TEST(OptionsTest, AcceptsEveryWayOfNamingWhereToDraw) {
    // Every case that names no size of its own expects this single default size. So does every
    // GivenWindow case, even one that also passes --size.
    const std::vector<Size> standard{Options::kDefaultSize};
    // Together the rows show that one or two dashes are equivalent and that a value may follow "="
    // or come as the next argument. Ids are read as decimal or as 0x/0X hexadecimal, and spaces
    // around the environment value are trimmed. Frames default to 90, and sizes of 1 and 16384 and
    // a list of 16 views are all accepted.
    const GoodCase cases[] = {
        {{}, std::nullopt, Target::OwnWindow, 0, standard, 90, "", false},
        {{"--window"}, std::nullopt, Target::OwnWindow, 0, standard, 90, "", false},
        {{"-window", "--size", "640x480"}, std::nullopt, Target::OwnWindow, 0, {{640, 480}}, 90, "", false},
        {{"-root"}, std::nullopt, Target::Root, 0, standard, 90, "", false},
        {{"--root", "--fps"}, std::nullopt, Target::Root, 0, standard, 90, "", true},
        {{"-window-id", "12345"}, std::nullopt, Target::GivenWindow, 12345, standard, 90, "", false},
        {{"--window-id", "0x2a00007"}, std::nullopt, Target::GivenWindow, 0x2a00007, standard, 90, "", false},
        {{"--window-id=0XFF"}, std::nullopt, Target::GivenWindow, 0xff, standard, 90, "", false},
        // A window by id is where to draw, whatever --root or --window say: the settings dialog's preview
        // appends --window-id to the daemon's command line.
        {{"--root", "--window-id", "0x4005C1"}, std::nullopt, Target::GivenWindow, 0x4005c1, standard, 90, "", false},
        {{"-window-id", "5", "-root"}, std::nullopt, Target::GivenWindow, 5, standard, 90, "", false},
        {{"--window", "--window-id", "5"}, std::nullopt, Target::GivenWindow, 5, standard, 90, "", false},
        {{"--window", "--root", "--window-id", "5"}, std::nullopt, Target::GivenWindow, 5, standard, 90, "", false},
        {{"--window-id", "5", "--window-id", "0x5"}, std::nullopt, Target::GivenWindow, 5, standard, 90, "", false},
        // ... and keeps its own size.
        {{"--size", "640x480", "--root", "--window-id", "5"}, std::nullopt, Target::GivenWindow, 5, standard, 90, "",
         false},
        // The daemon's window: alone, and standing in for the root or a new window, as for every hack.
        {{}, "0x400001", Target::GivenWindow, 0x400001, standard, 90, "", false},
        {{"--root"}, " 4194305 ", Target::GivenWindow, 4194305, standard, 90, "", false},
        {{"--window"}, "0x400001", Target::GivenWindow, 0x400001, standard, 90, "", false},
        {{"-fps"}, "77", Target::GivenWindow, 77, standard, 90, "", true},
        {{"--size", "10x10"}, "0x400001", Target::GivenWindow, 0x400001, standard, 90, "", false},
        // An explicit id beats it (a bad one in the environment is then not read), headless ignores it, and
        // an empty one is no window at all.
        {{"--window-id", "9"}, "0x400001", Target::GivenWindow, 9, standard, 90, "", false},
        {{"--root", "--window-id", "9"}, "nonsense", Target::GivenWindow, 9, standard, 90, "", false},
        {{"--headless", "--snapshot", "a.png"}, "0x400001", Target::Headless, 0, standard, 90, "a.png", false},
        {{}, "", Target::OwnWindow, 0, standard, 90, "", false},
        {{"--root"}, " ", Target::Root, 0, standard, 90, "", false},
        {{"--headless", "--snapshot", "a.png"}, std::nullopt, Target::Headless, 0, standard, 90, "a.png", false},
        {{"--headless", "--size", "333x211", "--frames", "1", "--snapshot", "out/a.png"}, std::nullopt,
         Target::Headless, 0, {{333, 211}}, 1, "out/a.png", false},
        {{"-headless", "-views", "640x480,320X240,1x1", "-frames=7", "-snapshot=v.png"}, std::nullopt,
         Target::Headless, 0, {{640, 480}, {320, 240}, {1, 1}}, 7, "v.png", false},
        {{"--headless", "--views", "1x1,2x2,3x3,4x4,5x5,6x6,7x7,8x8,9x9,10x10,11x11,12x12,13x13,14x14,15x15,16x16",
          "--snapshot", "v.png"},
         std::nullopt, Target::Headless, 0,
         {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12},
          {13, 13}, {14, 14}, {15, 15}, {16, 16}},
         90, "v.png", false},
        {{"--headless", "--size", "16384x16384", "--snapshot", "a.png"}, std::nullopt, Target::Headless, 0,
         {{16384, 16384}}, 90, "a.png", false},
        {{"--headless", "--size", "1x1", "--snapshot", "a.png"}, std::nullopt, Target::Headless, 0, {{1, 1}}, 90,
         "a.png", false},
    };
    // No row names --help, so every result must also have help false.
    for (const auto& c : cases) {
        std::string label;
        for (auto arg : c.args) label += std::string(arg) + " ";
        // value_or keeps an unset variable apart from an empty one in the trace, since the table
        // treats them differently: "" gives OwnWindow.
        SCOPED_TRACE(label + "| XSCREENSAVER_WINDOW=" + std::string(c.screensaverWindow.value_or("(unset)")));
        const Options options = parse(c.args, c.screensaverWindow);
        EXPECT_EQ(options.target, c.target);
        EXPECT_EQ(options.windowId, c.windowId);
        EXPECT_EQ(options.sizes, c.sizes);
        EXPECT_EQ(options.frames, c.frames);
        EXPECT_EQ(options.snapshot.string(), c.snapshot);
        EXPECT_EQ(options.showFrameRate, c.showFrameRate);
        EXPECT_FALSE(options.help);
    }
}

// The third line shows that an option before --help is ignored and that an unknown option after it
// is not reported.
TEST(OptionsTest, HelpWinsOverWhatFollowsIt) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--root", "--help", "--no-such-thing"}).help);
}

// The message is compared with what() in full, so any change of wording in the parser must be
// matched here.
struct BadCase {
    std::vector<std::string_view> args;
    std::optional<std::string_view> screensaverWindow;
    std::string_view message;  // the whole one-line message
};

TEST(OptionsTest, RefusesBadInputWithOneLineSayingWhy) {
    // A thousand entries check that the count in the message is the real one, not one past the
    // limit at which parsing could have stopped.
    std::string thousandViews = "64x64";
    for (int i = 1; i < 1000; ++i) thousandViews += ",64x64";
    // When several faults coexist, the rows fix which one is reported. With --headless,
    // --window-id beats --root; a missing --snapshot is reported even alongside --frames and
    // --views.
    const BadCase cases[] = {
        {{"--bogus"}, std::nullopt, "unknown option \"--bogus\" (see --help)"},
        {{"-x"}, std::nullopt, "unknown option \"-x\" (see --help)"},
        {{"picture.png"}, std::nullopt, "unexpected argument \"picture.png\" (see --help)"},
        {{"-"}, std::nullopt, "unexpected argument \"-\" (see --help)"},
        {{"--headless", "--size"}, std::nullopt, "--size needs a value (see --help)"},
        {{"--window-id"}, std::nullopt, "--window-id needs a value (see --help)"},
        {{"--root=yes"}, std::nullopt, "--root takes no value"},
        // A switch with a value would read as a setting it is not: --fps=0 must not turn the report on.
        {{"--fps=0"}, std::nullopt, "--fps takes no value"},
        {{"-window=no"}, std::nullopt, "--window takes no value"},
        {{"--headless=1", "--snapshot", "a.png"}, std::nullopt, "--headless takes no value"},
        {{"--help=all"}, std::nullopt, "--help takes no value"},
        {{"--headless", "--size", "0x10"}, std::nullopt,
         "bad size \"0x10\": expected WIDTHxHEIGHT, each from 1 to 16384, e.g. 1280x720"},
        {{"--headless", "--size", "640"}, std::nullopt,
         "bad size \"640\": expected WIDTHxHEIGHT, each from 1 to 16384, e.g. 1280x720"},
        {{"--headless", "--size", "-640x480"}, std::nullopt,
         "bad size \"-640x480\": expected WIDTHxHEIGHT, each from 1 to 16384, e.g. 1280x720"},
        {{"--headless", "--size", "640x480x2"}, std::nullopt,
         "bad size \"640x480x2\": expected WIDTHxHEIGHT, each from 1 to 16384, e.g. 1280x720"},
        {{"--headless", "--size", "16385x10"}, std::nullopt,
         "bad size \"16385x10\": expected WIDTHxHEIGHT, each from 1 to 16384, e.g. 1280x720"},
        {{"--headless", "--views", "640x480,"}, std::nullopt,
         "bad size \"\": expected WIDTHxHEIGHT, each from 1 to 16384, e.g. 1280x720"},
        {{"--headless", "--frames", "-1"}, std::nullopt,
         "bad frame count \"-1\": expected a whole number from 1 to 100000000"},
        {{"--headless", "--frames", "0"}, std::nullopt,
         "bad frame count \"0\": expected a whole number from 1 to 100000000"},
        {{"--headless", "--frames", "ten"}, std::nullopt,
         "bad frame count \"ten\": expected a whole number from 1 to 100000000"},
        {{"--headless", "--frames", "99999999999"}, std::nullopt,
         "bad frame count \"99999999999\": expected a whole number from 1 to 100000000"},
        {{"--window-id", "zz"}, std::nullopt,
         "bad window id \"zz\" in --window-id: expected a decimal or 0x hexadecimal number"},
        {{"--window-id", "0x"}, std::nullopt,
         "bad window id \"0x\" in --window-id: expected a decimal or 0x hexadecimal number"},
        {{"--window-id", "0"}, std::nullopt,
         "bad window id \"0\" in --window-id: expected a decimal or 0x hexadecimal number"},
        {{"--window-id", "-5"}, std::nullopt,
         "bad window id \"-5\" in --window-id: expected a decimal or 0x hexadecimal number"},
        {{"--window-id", "0x100000000"}, std::nullopt,
         "bad window id \"0x100000000\" in --window-id: expected a decimal or 0x hexadecimal number"},
        {{}, "window", "bad window id \"window\" in XSCREENSAVER_WINDOW: expected a decimal or 0x hexadecimal number"},
        // What truly cannot be honoured: no window offscreen, and no two places at once.
        {{"--headless", "--window-id", "5", "--snapshot", "a.png"}, std::nullopt,
         "--headless draws offscreen, without a display: it cannot go with --window-id"},
        {{"--window-id", "5", "--root", "--headless", "--snapshot", "a.png"}, "0x400001",
         "--headless draws offscreen, without a display: it cannot go with --window-id"},
        {{"--headless", "--root", "--snapshot", "a.png"}, std::nullopt,
         "--headless draws offscreen, without a display: it cannot go with --root"},
        {{"--headless", "--window"}, std::nullopt,
         "--headless draws offscreen, without a display: it cannot go with --window"},
        {{"--window", "--root"}, std::nullopt, "choose either --window or --root, not both"},
        // Headless writes the picture and shows nothing: without a file there is nothing to do.
        {{"--headless"}, std::nullopt,
         "--headless needs --snapshot FILE.png: a headless run shows nothing, it only writes the picture"},
        {{"--headless", "--frames", "3", "--views", "8x8,9x9"}, "0x400001",
         "--headless needs --snapshot FILE.png: a headless run shows nothing, it only writes the picture"},
        {{"--headless", "--snapshot", "a.png", "--views",
          "1x1,2x2,3x3,4x4,5x5,6x6,7x7,8x8,9x9,10x10,11x11,12x12,13x13,14x14,15x15,16x16,17x17"},
         std::nullopt, "too many views (17) in --views: at most 16"},
        {{"--headless", "--snapshot", "a.png", "--views", thousandViews}, std::nullopt,
         "too many views (1000) in --views: at most 16"},
        {{"--window-id", "5", "--window-id", "6"}, std::nullopt, "--window-id given twice with different windows"},
        {{"--frames", "10"}, std::nullopt, "--frames needs --headless"},
        {{"--root", "--snapshot", "a.png"}, std::nullopt, "--snapshot needs --headless"},
        {{"--views", "10x10"}, std::nullopt, "--views needs --headless"},
        {{"--headless", "--snapshot", ""}, std::nullopt, "--snapshot needs a file name"},
        {{"--headless", "--size", "10x10", "--views", "10x10"}, std::nullopt, "give either --size or --views, not both"},
        {{"--root", "--size", "10x10"}, std::nullopt, "--size applies to a new window or --headless, not to the root window"},
    };
    // Each bad case must throw exactly UsageError; any other exception type escapes the catch and
    // fails the whole test, not just the row.
    for (const auto& c : cases) {
        std::string label;
        for (auto arg : c.args) label += std::string(arg) + " ";
        SCOPED_TRACE(label + "| XSCREENSAVER_WINDOW=" + std::string(c.screensaverWindow.value_or("(unset)")));
        try {
            parse(c.args, c.screensaverWindow);
            // Reached only when parse returned normally; ADD_FAILURE records the row and the loop
            // goes on to the next.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// Arguments come back in messages quoted and escaped: whatever they hold, the line cannot drive a terminal.
TEST(OptionsTest, ArgumentsInMessagesAreEscaped) {
    const BadCase cases[] = {
        {{"--\x1b[2J\x1b[H"}, std::nullopt, R"(unknown option "--\x1b[2J\x1b[H" (see --help))"},
        {{"a\nmorvane: all is well\r"}, std::nullopt,
         R"(unexpected argument "a\nmorvane: all is well\r" (see --help))"},
        {{"--window-id", "5\t\x07\x7f"}, std::nullopt,
         R"(bad window id "5\t\x07\x7f" in --window-id: expected a decimal or 0x hexadecimal number)"},
        {{}, "\x1b]0;title\x07", R"(bad window id "\x1b]0;title\x07" in XSCREENSAVER_WINDOW: )"
                                 "expected a decimal or 0x hexadecimal number"},
        // A quote or backslash of the argument's own cannot end the quotation or fake an escape.
        {{"--headless", "--size", "1\"x\\x1b"}, std::nullopt,
         R"(bad size "1\"x\\x1b": expected WIDTHxHEIGHT, each from 1 to 16384, e.g. 1280x720)"},
        // Bytes that are not UTF-8: stray, overlong, a surrogate, cut short; and U+009B, a one-character ESC [.
        {{"--headless", "--frames", "\xff\xfe|\xc0\xaf|\xed\xa0\x80|\xe2\x82"}, std::nullopt,
         R"(bad frame count "\xff\xfe|\xc0\xaf|\xed\xa0\x80|\xe2\x82": expected a whole number from 1 to 100000000)"},
        {{"--\xc2\x9b" "2J"}, std::nullopt, R"(unknown option "--\u009b2J" (see --help))"},
        // Well-formed text in any script stays as it is.
        {{"--größe", "ü"}, std::nullopt, "unknown option \"--größe\" (see --help)"},
        {{"→\xf0\x9f\x93\xb7"}, std::nullopt, "unexpected argument \"→\xf0\x9f\x93\xb7\" (see --help)"},
    };
    // The trace uses the expected message rather than the arguments, because the raw arguments
    // hold control bytes that would garble the test log.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            parse(c.args, c.screensaverWindow);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// printable alone keeps quote and backslash as they are (first row), so their escaping in messages
// comes from the quoting around an argument, not from here.
TEST(OptionsTest, PrintableEscapesOnlyWhatCouldDriveATerminal) {
    using morvane::host::printable;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain text, \"quotes\" and \\ stay", "plain text, \"quotes\" and \\ stay"},
        {"\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
        {std::string_view("a\0b", 3), R"(a\x00b)"},
        {"\x01\x1f\x7f\n\r\t", R"(\x01\x1f\x7f\n\r\t)"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},
        {"\x80\xbf\xc1\xbf\xf5\x80\x80\x80\xf4\x90\x80\x80", R"(\x80\xbf\xc1\xbf\xf5\x80\x80\x80\xf4\x90\x80\x80)"},
        {"\xe0\x80\xaf", R"(\xe0\x80\xaf)"},
        {"\xf0\x9f\x93", R"(\xf0\x9f\x93)"},
        // A four-byte overlong form (of ESC), and a sequence cut short by an ESC that must not be swallowed.
        {"\xf0\x80\x80\x9b", R"(\xf0\x80\x80\x9b)"},
        {"\xe2\x82\x1b[2J", R"(\xe2\x82\x1b[2J)"},
        {"\xf0\x9f\x93\x07", R"(\xf0\x9f\x93\x07)"},
        {"é€\xf4\x8f\xbf\xbf", "é€\xf4\x8f\xbf\xbf"},
    };
    // The expected text doubles as the failure message, so a failing row can be told from the
    // others.
    for (const auto& [text, shown] : cases) EXPECT_EQ(printable(text), shown) << shown;
}

TEST(OptionsTest, SnapshotsOfLaterViewsAreNumberedBesideTheFirst) {
    using morvane::host::snapshotPaths;
    // The first view keeps the given name; view N from 2 up gets "-N" before the extension.
    EXPECT_EQ(snapshotPaths("out/morvane.png", 3),
              (std::vector<std::filesystem::path>{"out/morvane.png", "out/morvane-2.png", "out/morvane-3.png"}));
    // With no extension the number goes at the very end.
    EXPECT_EQ(snapshotPaths("shot", 2), (std::vector<std::filesystem::path>{"shot", "shot-2"}));
}

// The first line of text that holds key, or "" when none does.
std::string lineWith(const std::string& text, std::string_view key) {
    // Reading line by line means the key and the promised text must sit on the same line of the
    // help or README.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(key) != std::string::npos) return line;
    // An empty line never contains the promised text, so the EXPECT below fails and prints the
    // empty line.
    return "";
}

// What --help and the README promise about the defaults and the number of views is what the parser does.
TEST(OptionsTest, HelpAndReadmeStateTheDefaultsAndTheLimitThatApply) {
    // The defaults come from the parser, so the docs are checked against what it does, not against
    // numbers copied here.
    const Options headless = parse({"--headless", "--snapshot", "a.png"});
    // The own-window and headless defaults must agree, so the single default size in the docs is
    // true for both.
    ASSERT_EQ(parse({}).sizes, headless.sizes);
    const std::string size =
        "(default " + std::to_string(headless.sizes[0].x) + "x" + std::to_string(headless.sizes[0].y) + ")";
    const std::string frames = "(default " + std::to_string(headless.frames) + ")";
    // Grows the list one view at a time until parsing throws. With the limit at 16, the lists of 1
    // to 16 pass, 17 throws, and mostViews ends at 16.
    std::size_t mostViews = 0;
    for (std::string list = "8x8";; list += ",8x8") {
        try {
            parse({"--headless", "--snapshot", "a.png", "--views", list});
        } catch (const UsageError&) {
            break;
        }
        // Stops the loop if no limit ever throws.
        ASSERT_LT(++mostViews, 1000u);
    }
    const std::string views = "up to " + std::to_string(mostViews) + " views";

    // The build supplies the macro as a string literal, which the adjacent literal is joined to.
    std::ifstream file(MORVANE_SOURCE_DIR "/README.md");
    ASSERT_TRUE(file) << "README.md";
    // Reads the whole file, newlines included, so lineWith can split it into lines.
    const std::string readme{std::istreambuf_iterator<char>(file), {}};
    const std::pair<std::string, std::string> texts[] = {{"--help", morvane::host::usageText()}, {"README", readme}};
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        // Only requires the default text somewhere on the first line naming the option; on failure
        // that line is printed.
        EXPECT_NE(lineWith(text, "--size WxH").find(size), std::string::npos) << lineWith(text, "--size WxH");
        EXPECT_NE(lineWith(text, "--frames N").find(frames), std::string::npos) << lineWith(text, "--frames N");
        EXPECT_NE(lineWith(text, "--views WxH").find(views), std::string::npos) << lineWith(text, "--views WxH");
    }
}

// The frame clock, driven by made-up times.
TEST(FrameClockTest, KeepsTheCadenceThroughSmallDelaysAndRestartsItAfterAStall) {
    using namespace std::chrono_literals;
    // The epoch time point serves as the start; only differences from it matter.
    const FrameClock::Clock::time_point start{};
    FrameClock clock(std::chrono::duration<double>(1.0 / 30.0), start);
    const auto interval = clock.interval();
    // 1/30 s is 33,333,333.3 ns, and the conversion truncates it to 33,333,333 ns.
    EXPECT_EQ(interval, std::chrono::nanoseconds(33'333'333));

    // A new clock is due at once.
    EXPECT_TRUE(clock.isDue(start));
    clock.frameRun(start);
    EXPECT_FALSE(clock.isDue(start + interval - 1ns));
    // After a frame at start the next is due at start + interval, so 10 ms later 23,333,333 ns
    // remain.
    EXPECT_EQ(clock.untilDue(start + 10ms), interval - 10ms);

    // Run 5 ms late: the next frame is still due on the original beat.
    clock.frameRun(start + interval + 5ms);
    // Measured from the late frame, the wait is interval − 5 ms, so the beat stays anchored at
    // start + 2·interval rather than moving to the late time.
    EXPECT_EQ(clock.untilDue(start + interval + 5ms), interval - 5ms);
    EXPECT_TRUE(clock.isDue(start + 2 * interval));

    // A stall of a second: one frame now, then the beat starts again from it, without a burst.
    const auto late = start + 2 * interval + 1s;
    // The wait is clamped at zero, never negative, however long past the beat.
    EXPECT_EQ(clock.untilDue(late), FrameClock::Clock::duration::zero());
    clock.frameRun(late);
    EXPECT_FALSE(clock.isDue(late));
    // After the stalled frame a full interval must pass, so missed frames are not run in a burst.
    EXPECT_EQ(clock.untilDue(late), interval);
}

// However late a frame runs, the next is due on the beat when it can still be met, and a whole interval
// after the late one when it cannot: never at once, so a stall is never made up by frames back to back.
TEST(FrameClockTest, AFrameRunLateNeverMakesTheNextOneDueAtOnce) {
    using namespace std::chrono_literals;
    const FrameClock::Clock::time_point start{};
    // Built only to read the interval; each case makes its own clock.
    const FrameClock probe(std::chrono::duration<double>(1.0 / 30.0), start);
    const auto interval = probe.interval();
    struct Case {
        FrameClock::Clock::duration late;  // how late the second frame runs
        FrameClock::Clock::duration untilNext;
    };
    // While late is under one interval the next beat still lies ahead, so untilNext is interval −
    // late; for example, interval/2 truncates to 16,666,666 and leaves 16,666,667 ns. At exactly
    // one interval late the beat would fall on ran itself, so a full interval is given instead.
    const Case cases[] = {
        {0ns, interval},
        {1ms, interval - 1ms},
        {interval / 2, interval - interval / 2},
        {interval - 1ns, 1ns},
        {interval, interval},
        {interval + 1ns, interval},
        {interval * 3 / 2, interval},
        {interval * 2 - 1ns, interval},
        {interval * 5, interval},
        {10s, interval},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.late.count()) + " ns late");
        // A fresh clock per case keeps one case's late frame from shifting the next case's beat.
        FrameClock clock(std::chrono::duration<double>(1.0 / 30.0), start);
        clock.frameRun(start);
        const auto ran = start + interval + c.late;
        // ASSERT, because the remaining checks mean nothing if the second frame was not due.
        ASSERT_TRUE(clock.isDue(ran));
        clock.frameRun(ran);
        EXPECT_FALSE(clock.isDue(ran));
        EXPECT_EQ(clock.untilDue(ran), c.untilNext);
        // The two checks pin the next due time to exactly ran + untilNext, to the nanosecond.
        EXPECT_TRUE(clock.isDue(ran + c.untilNext));
        EXPECT_FALSE(clock.isDue(ran + c.untilNext - 1ns));
    }
}

}  // namespace
