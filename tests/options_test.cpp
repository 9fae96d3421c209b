#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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

Options parse(std::vector<std::string_view> args, std::optional<std::string_view> screensaverWindow = std::nullopt) {
    return parseOptions(args, screensaverWindow);
}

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
    const std::vector<Size> standard{Options::kDefaultSize};
    const GoodCase cases[] = {
        {{}, std::nullopt, Target::OwnWindow, 0, standard, 90, "", false},
        {{"--window"}, std::nullopt, Target::OwnWindow, 0, standard, 90, "", false},
        {{"-window", "--size", "640x480"}, std::nullopt, Target::OwnWindow, 0, {{640, 480}}, 90, "", false},
        {{"-root"}, std::nullopt, Target::Root, 0, standard, 90, "", false},
        {{"--root", "--fps"}, std::nullopt, Target::Root, 0, standard, 90, "", true},
        {{"-window-id", "12345"}, std::nullopt, Target::GivenWindow, 12345, standard, 90, "", false},
        {{"--window-id", "0x2a00007"}, std::nullopt, Target::GivenWindow, 0x2a00007, standard, 90, "", false},
        {{"--window-id=0XFF"}, std::nullopt, Target::GivenWindow, 0xff, standard, 90, "", false},
        // The daemon's window: alone, and standing in for the root as for every hack.
        {{}, "0x400001", Target::GivenWindow, 0x400001, standard, 90, "", false},
        {{"--root"}, " 4194305 ", Target::GivenWindow, 4194305, standard, 90, "", false},
        {{"-fps"}, "77", Target::GivenWindow, 77, standard, 90, "", true},
        // Explicit choices win over it, and an empty one is no window at all.
        {{"--window"}, "0x400001", Target::OwnWindow, 0, standard, 90, "", false},
        {{"--window-id", "9"}, "0x400001", Target::GivenWindow, 9, standard, 90, "", false},
        {{"--headless"}, "0x400001", Target::Headless, 0, standard, 90, "", false},
        {{}, "", Target::OwnWindow, 0, standard, 90, "", false},
        {{"--headless"}, std::nullopt, Target::Headless, 0, standard, 90, "", false},
        {{"--headless", "--size", "333x211", "--frames", "1", "--snapshot", "out/a.png"}, std::nullopt,
         Target::Headless, 0, {{333, 211}}, 1, "out/a.png", false},
        {{"-headless", "-views", "640x480,320X240,1x1", "-frames=7"}, std::nullopt,
         Target::Headless, 0, {{640, 480}, {320, 240}, {1, 1}}, 7, "", false},
        {{"--headless", "--size", "16384x16384"}, std::nullopt, Target::Headless, 0, {{16384, 16384}}, 90, "", false},
    };
    for (const auto& c : cases) {
        std::string label;
        for (auto arg : c.args) label += std::string(arg) + " ";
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

TEST(OptionsTest, HelpWinsOverWhatFollowsIt) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--root", "--help", "--no-such-thing"}).help);
}

struct BadCase {
    std::vector<std::string_view> args;
    std::optional<std::string_view> screensaverWindow;
    std::string_view message;  // the whole one-line message
};

TEST(OptionsTest, RefusesBadInputWithOneLineSayingWhy) {
    const BadCase cases[] = {
        {{"--bogus"}, std::nullopt, "unknown option \"--bogus\" (see --help)"},
        {{"-x"}, std::nullopt, "unknown option \"-x\" (see --help)"},
        {{"picture.png"}, std::nullopt, "unexpected argument \"picture.png\" (see --help)"},
        {{"-"}, std::nullopt, "unexpected argument \"-\" (see --help)"},
        {{"--headless", "--size"}, std::nullopt, "--size needs a value (see --help)"},
        {{"--window-id"}, std::nullopt, "--window-id needs a value (see --help)"},
        {{"--root=yes"}, std::nullopt, "--root takes no value"},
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
        {{"--root", "--window-id", "5"}, std::nullopt,
         "choose one of --window, --root, --window-id and --headless (--window-id conflicts with an earlier one)"},
        {{"--headless", "--window"}, std::nullopt,
         "choose one of --window, --root, --window-id and --headless (--window conflicts with an earlier one)"},
        {{"--window-id", "5", "--window-id", "6"}, std::nullopt, "--window-id given twice with different windows"},
        {{"--frames", "10"}, std::nullopt, "--frames needs --headless"},
        {{"--root", "--snapshot", "a.png"}, std::nullopt, "--snapshot needs --headless"},
        {{"--views", "10x10"}, std::nullopt, "--views needs --headless"},
        {{"--headless", "--snapshot", ""}, std::nullopt, "--snapshot needs a file name"},
        {{"--headless", "--size", "10x10", "--views", "10x10"}, std::nullopt, "give either --size or --views, not both"},
        {{"--root", "--size", "10x10"}, std::nullopt, "--size applies to a new window or --headless, not to the root window"},
        {{"--size", "10x10"}, "0x400001",
         "--size applies to a new window or --headless, not to an existing window"},
    };
    for (const auto& c : cases) {
        std::string label;
        for (auto arg : c.args) label += std::string(arg) + " ";
        SCOPED_TRACE(label + "| XSCREENSAVER_WINDOW=" + std::string(c.screensaverWindow.value_or("(unset)")));
        try {
            parse(c.args, c.screensaverWindow);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(OptionsTest, SnapshotsOfLaterViewsAreNumberedBesideTheFirst) {
    using morvane::host::snapshotPaths;
    EXPECT_EQ(snapshotPaths("out/morvane.png", 3),
              (std::vector<std::filesystem::path>{"out/morvane.png", "out/morvane-2.png", "out/morvane-3.png"}));
    EXPECT_EQ(snapshotPaths("shot", 2), (std::vector<std::filesystem::path>{"shot", "shot-2"}));
}

TEST(OptionsTest, HelpNamesEveryOption) {
    const std::string text = morvane::host::usageText();
    for (const char* option : {"--window", "--root", "--window-id", "XSCREENSAVER_WINDOW", "--headless", "--size",
                               "--frames", "--snapshot", "--views", "--fps", "--help", "FILE-2.png"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

// The frame clock, driven by made-up times.
TEST(FrameClockTest, KeepsTheCadenceThroughSmallDelaysAndRestartsItAfterAStall) {
    using namespace std::chrono_literals;
    const FrameClock::Clock::time_point start{};
    FrameClock clock(std::chrono::duration<double>(1.0 / 30.0), start);
    const auto interval = clock.interval();
    EXPECT_EQ(interval, std::chrono::nanoseconds(33'333'333));

    EXPECT_TRUE(clock.isDue(start));
    clock.frameRun(start);
    EXPECT_FALSE(clock.isDue(start + interval - 1ns));
    EXPECT_EQ(clock.untilDue(start + 10ms), interval - 10ms);

    // Run 5 ms late: the next frame is still due on the original beat.
    clock.frameRun(start + interval + 5ms);
    EXPECT_EQ(clock.untilDue(start + interval + 5ms), interval - 5ms);
    EXPECT_TRUE(clock.isDue(start + 2 * interval));

    // A stall of a second: one frame now, then the beat starts again from it, without a burst.
    const auto late = start + 2 * interval + 1s;
    EXPECT_EQ(clock.untilDue(late), FrameClock::Clock::duration::zero());
    clock.frameRun(late);
    EXPECT_FALSE(clock.isDue(late));
    EXPECT_EQ(clock.untilDue(late), interval);
}

}  // namespace
