// The built morvane program stopped by signals at awkward instants: any instant from its first act on,
// while its last line waits on a full pipe, around a job-control stop, and with more stop signals during
// the clean stop. A stop ends with exit 0, or, when the program cannot finish within the grace period,
// with exit 1; never by the signal.

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "stop_signals.h"
#include "support/spawned_program.h"

namespace {

using namespace morvane::testing;

// What the README and --help promise; a sanitized build starts and stops several times slower and
// documents a longer wait in stop_signals.h.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kDocumentedGrace{6000};
const std::string kDocumentedGraceText = "6.0 s";
#else
constexpr std::chrono::milliseconds kDocumentedGrace{1500};
const std::string kDocumentedGraceText = "1.5 s";
#endif
// Ample for a forced stop to end once the grace period has passed, and far short of ten times that period.
constexpr auto kForcedStopLimit = kDocumentedGrace + 3500ms;

const std::vector<std::string> kEndlessHeadless{"--headless", "--size", "64x48", "--frames", "100000000",
                                                "--snapshot"};

// A stop that came while the program was still starting (loading the GL driver, compiling shaders) may
// take longer than the grace period on a busy machine: it then ends as documented, with one line and exit 1.
bool isCleanOrForcedStop(const Exit& exit, const std::string& err) {
    if (exit.signal != 0) return false;
    if (exit.code == 0) return err.empty();
    return exit.code == 1 && linesOf(err).size() == 1 && err.starts_with("morvane: still busy ");
}

std::string describe(const Exit& exit, const std::string& err) {
    return "exit " + std::to_string(exit.code) + ", signal " + std::to_string(exit.signal) + ", stderr: " + err;
}

const std::vector<std::string> kOwnWindow{"--size", "160x120"};

// ---------------------------------------------------------------------------------------------------
// Any instant

// The only instants the program cannot take a signal at are before its first act: while the system's
// dynamic loader maps its libraries, a signal has its default effect on any program. From that act on,
// through the GL driver's start (its threads must inherit the mask), the window's and the first frames,
// a stop signal stops it.
TEST_F(ProgramOnXvfbTest, StopSignalAtAnyInstantFromTheFirstActOnNeverEndsItBySignal) {
    constexpr int kRuns = 16, kAtOnce = 4;
    const unsigned seed = testSeed();
    SCOPED_TRACE(replayHint(seed));
    std::mt19937 random(seed);
    // Half of them in the first moments, while threads are being started.
    std::uniform_int_distribution<int> early(0, 30), any(0, 800);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};

    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<std::future<void>> runs;
        for (int i = first; i < first + kAtOnce; ++i) {
            const bool headless = i % 2 == 0;
            const auto after = std::chrono::milliseconds(i % 4 < 2 ? early(random) : any(random));
            const int signal = signals[static_cast<std::size_t>(i) % 3];
            const fs::path shot = mScratch.path() / ("shot-" + std::to_string(i) + ".png");
            runs.push_back(std::async(std::launch::async, [this, headless, after, signal, shot] {
                SCOPED_TRACE(std::string(headless ? "headless" : "own window") + ", " + strsignal(signal) + " " +
                             std::to_string(after.count()) + " ms after its first act");
                auto args = headless ? kEndlessHeadless : kOwnWindow;
                if (headless) args.push_back(shot.string());
                const fs::path errPath = shot.string() + ".err";
                std::string err;
                {
                    const Fd errFd = openForWriting(errPath);
                    SpawnedProgram program(args, {-1, errFd.get()}, onXvfb());
                    ASSERT_TRUE(program.waitUntilStopSignalsBlocked()) << readFile(errPath);
                    std::this_thread::sleep_for(after);
                    program.sendSignal(signal);
                    const Exit exit = program.wait();
                    err = readFile(errPath);
                    EXPECT_TRUE(isCleanOrForcedStop(exit, err)) << describe(exit, err);
                }
                EXPECT_FALSE(fs::exists(shot));
                fs::remove(errPath);
            }));
        }
        for (auto& run : runs) run.get();
    }
}

// ---------------------------------------------------------------------------------------------------
// The last line

// The line of a refused request waits on standard error, a pipe nobody reads. A stop signal then ends
// the process once the grace period has passed (the line cannot be written, so there is none), or, if the
// reader comes back in time, the run ends as it would have: the line and exit 2.
TEST(StopRequestsTest, StopWhileTheLastLineWaitsOnAFullPipeNeverEndsByTheSignal) {
    for (const bool readerComesBack : {false, true}) {
        SCOPED_TRACE(readerComesBack ? "the pipe read right after the signal" : "the pipe left full");
        const Pipe err = makePipe();
        fill(err);
        SpawnedProgram program({"--no-such-option"}, {-1, err.write.get()});
        ASSERT_TRUE(program.waitUntilWritingTo(STDERR_FILENO));
        program.sendSignal(SIGTERM);
        const auto signalled = std::chrono::steady_clock::now();
        std::string written;
        if (readerComesBack) {
            std::this_thread::sleep_for(50ms);
            written = drain(err);
        }
        const Exit exit = program.wait(kForcedStopLimit);
        const auto waited = std::chrono::steady_clock::now() - signalled;
        written += drain(err);
        EXPECT_EQ(exit.signal, 0);
        const std::string rest = written.substr(std::min(written.find_first_not_of('.'), written.size()));
        if (readerComesBack) {
            EXPECT_EQ(exit.code, 2);
            EXPECT_EQ(rest, "morvane: unknown option \"--no-such-option\" (see --help)\n");
        } else {
            EXPECT_EQ(exit.code, 1);
            EXPECT_EQ(rest, "");
            EXPECT_GE(waited, kDocumentedGrace - 100ms);
        }
    }
}

// Stuck on its output (standard output a full pipe), a stopped run is ended after the documented grace
// period, with the line that says so.
TEST(StopRequestsTest, ForcedStopComesAfterTheDocumentedGracePeriodWithOneLine) {
    ScratchDir scratch;
    const Pipe out = makePipe();
    fill(out);
    const fs::path errPath = scratch.path() / "stderr.txt";
    const Fd err = openForWriting(errPath);
    SpawnedProgram program({"--help"}, {out.write.get(), err.get()});
    ASSERT_TRUE(program.waitUntilWritingTo(STDOUT_FILENO));
    program.sendSignal(SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    const Exit exit = program.wait(kForcedStopLimit);
    EXPECT_GE(std::chrono::steady_clock::now() - signalled, kDocumentedGrace - 100ms);
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 1);
    const std::string line = readFile(errPath);
    EXPECT_TRUE(line.starts_with("morvane: still busy " + kDocumentedGraceText + " after the stop signal (")) << line;
    EXPECT_TRUE(line.ends_with("); ended without cleaning up\n")) << line;
    EXPECT_EQ(linesOf(line).size(), 1u) << line;
}

// What the forced stop names is what the main thread said it was busy with, escaped; what it was to undo
// (a temporary file) is undone before the process ends.
TEST(StopRequestsTest, ForcedStopNamesWhatWasBusyAndUndoesItFirst) {
    // Forked where it stands (no thread runs yet), so that the child's file is the test's.
    GTEST_FLAG_SET(death_test_style, "fast");
    ScratchDir scratch;
    const fs::path pending = scratch.path() / ".shot.png.tmp";
    std::ofstream(pending) << "half a picture";
    EXPECT_EXIT(
        {
            morvane::host::StopSignals signals;
            signals.busyWith("writing the snapshot \x1b[2J\nshot.png", [&pending] { fs::remove(pending); });
            kill(getpid(), SIGTERM);
            for (;;) pause();
        },
        ::testing::ExitedWithCode(1),
        "^morvane: still busy [0-9.]+ s after the stop signal \\(writing the snapshot \\\\x1b\\[2J\\\\nshot\\.png\\); "
        "ended without cleaning up\n$");
    EXPECT_FALSE(fs::exists(pending));
}

// ---------------------------------------------------------------------------------------------------
// Job control and more signals, once the scene is shown

struct ShownRun {
    std::string how;
    std::function<void(SpawnedProgram&)> stop;  // what the test does to it once it shows the scene
};

// Each run in a window of its own on a server of its own, side by side; each must end with exit 0.
void expectCleanStops(const std::vector<ShownRun>& cases, const fs::path& scratch) {
    const auto binary = findXvfb();
    if (!binary) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    const auto servers = startXvfbs(*binary, static_cast<int>(cases.size()));
    std::vector<std::future<void>> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        runs.push_back(std::async(std::launch::async, [&, i] {
            SCOPED_TRACE(cases[i].how);
            const fs::path errPath = scratch / (std::to_string(i) + ".err");
            const Fd err = openForWriting(errPath);
            SpawnedProgram program(kOwnWindow, {-1, err.get()}, {{"DISPLAY", servers[i]->name()}});
            ASSERT_TRUE(waitUntilSceneShown(program, *servers[i], 160, 120)) << readFile(errPath);
            cases[i].stop(program);
            const Exit exit = program.wait();
            EXPECT_EQ(exit.signal, 0) << readFile(errPath);
            EXPECT_EQ(exit.code, 0) << readFile(errPath);
            EXPECT_EQ(readFile(errPath), "");
        }));
    }
    for (auto& run : runs) run.get();
}

// Stopped right after the stop signal and continued long after the grace period, a run that was not
// stuck finishes its clean stop: the time it spent stopped is not held against it.
TEST(StopRequestsTest, TimeSpentStoppedDoesNotCountTowardTheGracePeriod) {
    ScratchDir scratch;
    std::vector<ShownRun> cases;
    // SIGSTOP, not SIGTSTP: the kernel discards SIGTSTP sent to an orphaned process group, as the test's
    // children are under a runner without a terminal; the program handles neither, so both stop it alike.
    for (int run = 1; run <= 3; ++run) {
        // Right after: a clean stop of a window can be done within a millisecond or two, and then
        // there would be nothing left to stop.
        cases.push_back({"run " + std::to_string(run) + ": SIGSTOP right after SIGTERM", [](SpawnedProgram& program) {
                             program.sendSignal(SIGTERM);
                             program.sendSignal(SIGSTOP);
                             std::this_thread::sleep_for(kDocumentedGrace + 1000ms);
                             EXPECT_NE(program.status("State:").find("stopped"), std::string::npos);
                             program.sendSignal(SIGCONT);
                         }});
    }
    expectCleanStops(cases, scratch.path());
}

// One stop signal after another, from the first until the process has ended: every moment of the clean
// stop and of the exit gets one. The first one decides; the others change nothing.
TEST(StopRequestsTest, FurtherStopSignalsDuringTheCleanStopChangeNothing) {
    ScratchDir scratch;
    const unsigned seed = testSeed();
    SCOPED_TRACE(replayHint(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 300);
    std::vector<ShownRun> cases;
    for (int i = 0; i < 4; ++i) {
        const auto after = std::chrono::milliseconds(moment(random));
        cases.push_back({"the first " + std::to_string(after.count()) + " ms after the scene showed",
                         [after](SpawnedProgram& program) {
                             const int signals[] = {SIGTERM, SIGINT, SIGHUP};
                             std::this_thread::sleep_for(after);
                             for (std::size_t sent = 0; program.running(); ++sent) {
                                 program.sendSignal(signals[sent % 3]);
                                 std::this_thread::sleep_for(300us);
                             }
                         }});
    }
    expectCleanStops(cases, scratch.path());
}

}  // namespace
