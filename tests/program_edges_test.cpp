// The built morvane program at the edges of its surroundings: standard output or error a pipe nobody
// reads any more, a file-size limit as `ulimit -f` sets it, and error lines that quote what came from
// outside. None of it ends the program by a signal or changes its exit status.

#include <gtest/gtest.h>

#include <algorithm>

#include "options.h"
#include "png_file.h"
#include "support/spawned_program.h"

namespace {

using namespace morvane::testing;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A pipe whose reader has gone: every write to it fails with EPIPE (or raises SIGPIPE).
Pipe closedPipe() {
    Pipe pipe = makePipe();
    pipe.read.reset();
    return pipe;
}

// ---------------------------------------------------------------------------------------------------
// Closed pipes

struct ClosedStreamCase {
    const char* name;
    std::vector<std::string> args;  // "SHOT": the snapshot's path
    bool closedOut;                  // standard output closed, or standard error
    int code;
};

void PrintTo(const ClosedStreamCase& c, std::ostream* out) { *out << c.name; }

class ClosedStreamTest : public ::testing::TestWithParam<ClosedStreamCase> {};

// As `morvane ... | true` or `morvane ... 2>&1 | head -c0`: what it would have said is lost, and nothing else.
TEST_P(ClosedStreamTest, OutputIsDroppedAndTheExitStatusStays) {
    const auto& c = GetParam();
    ScratchDir scratch;
    const fs::path shot = scratch.path() / "shot.png";
    auto args = c.args;
    std::replace(args.begin(), args.end(), std::string("SHOT"), shot.string());
    const Pipe closed = closedPipe();
    const Pipe open = makePipe();  // the other stream, read afterwards
    SpawnedProgram program(args, c.closedOut ? Streams{closed.write.get(), open.write.get()}
                                             : Streams{open.write.get(), closed.write.get()});
    const Exit exit = program.wait();
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, c.code) << drain(open);
    if (std::find(c.args.begin(), c.args.end(), "SHOT") != c.args.end()) {
        EXPECT_EQ(drain(open), "");
        EXPECT_EQ(morvane::host::readPng(shot).getWidth(), 64);
        EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"shot.png"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStreamTest,
    ::testing::Values(ClosedStreamCase{"BadOptionWithStderrClosed", {"--no-such-option"}, false, 2},
                      ClosedStreamCase{"HelpWithStdoutClosed", {"--help"}, true, 0},
                      ClosedStreamCase{"SnapshotWithStdoutClosed",
                                       {"--headless", "--size", "64x48", "--frames", "2", "--snapshot", "SHOT"},
                                       true, 0},
                      ClosedStreamCase{"RefusedRequestWithStderrClosed", {"--headless"}, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// --fps reports on standard output every few seconds; with nobody reading, the run goes on as before.
TEST_F(ProgramOnXvfbTest, FrameRateReportToAClosedPipeLeavesTheRunGoing) {
    const Pipe closed = closedPipe();
    const fs::path errPath = mScratch.path() / "stderr.txt";
    const Fd err = openForWriting(errPath);
    SpawnedProgram program({"--window", "--fps", "--size", "160x120"}, {closed.write.get(), err.get()}, onXvfb());
    ASSERT_TRUE(waitUntilSceneShown(program, xvfb(), 160, 120)) << readFile(errPath);
    // The first report comes 5 s after the first frame.
    std::this_thread::sleep_for(6500ms);
    ASSERT_TRUE(program.running()) << readFile(errPath);
    program.sendSignal(SIGTERM);
    const Exit exit = program.wait();
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(readFile(errPath), "");
}

// Xlib writes to the socket of a server that has just died, and the line that says so goes nowhere.
TEST_F(ProgramOnXvfbTest, ServerLostWithStderrAClosedPipeEndsWithExit1) {
    const Pipe closed = closedPipe();
    SpawnedProgram program({"--size", "160x120"}, {-1, closed.write.get()}, onXvfb());
    ASSERT_TRUE(waitUntilSceneShown(program, xvfb(), 160, 120));
    xvfb().killServer(SIGKILL);
    const Exit exit = program.wait();
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 1);
}

// ---------------------------------------------------------------------------------------------------
// A file-size limit

// `ulimit -f` leaves SIGXFSZ at its default, which would end the writer: the write fails instead, and the
// run ends as any failed write does.
TEST(FileSizeLimitTest, PictureTooLargeForTheLimitEndsWithOneLineAndKeepsTheOlderPicture) {
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "pictures";
    fs::create_directories(folder);
    const fs::path shot = folder / "shot.png";
    const std::string older = "an older picture, byte for byte";
    std::ofstream(shot, std::ios::binary) << older;
    const fs::path errPath = scratch.path() / "stderr.txt";
    const Fd err = openForWriting(errPath);
    SpawnedProgram program({"--headless", "--size", "640x480", "--frames", "2", "--snapshot", shot.string()},
                           {-1, err.get()}, {}, 1000);
    const Exit exit = program.wait();
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 1);
    const std::string line = readFile(errPath);
    EXPECT_EQ(linesOf(line).size(), 1u) << line;
    EXPECT_TRUE(line.starts_with("morvane: ")) << line;
    EXPECT_NE(line.find(shot.string()), std::string::npos) << line;
    EXPECT_NE(line.find(std::strerror(EFBIG)), std::string::npos) << line;
    EXPECT_EQ(readFile(shot), older);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"shot.png"});
}

// ---------------------------------------------------------------------------------------------------
// Error lines

// What an error line quotes is shown as it was given, escaped: line breaks, tabs and runs of spaces are
// never folded, as two different names would then read the same.
TEST(ErrorLineTest, QuotesWhatCameFromOutsideEscapedAsItIs) {
    ScratchDir scratch;
    const std::string odd = "x\ny  z\tw   ";
    const fs::path blocker = scratch.path() / "blocker";
    std::ofstream(blocker) << "a file, not a folder";
    const fs::path underAFile = blocker / odd / "a.png";
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::string quoted;  // what the line must hold
    };
    const Case cases[] = {
        {{"--size", odd}, {}, "\"x\\ny  z\\tw   \""},
        {{"--window"}, {{"DISPLAY", odd}}, "\"x\\ny  z\\tw   \""},
        {{"--headless", "--frames", "1", "--snapshot", underAFile.string()},
         {},
         morvane::host::printable(underAFile.string())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Pipe err = makePipe();
        SpawnedProgram program(c.args, {-1, err.write.get()}, c.env);
        const Exit exit = program.wait();
        const std::string line = drain(err);
        EXPECT_EQ(exit.code, 2) << line;
        EXPECT_EQ(linesOf(line).size(), 1u) << line;
        EXPECT_NE(line.find(c.quoted), std::string::npos) << line << " does not hold " << c.quoted;
    }
}

}  // namespace
