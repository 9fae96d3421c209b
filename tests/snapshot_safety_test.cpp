// The built morvane program as a child process in a hostile environment: snapshots that cannot be written
// (a file-size limit, a folder that cannot be made), a stop before the snapshot, and GL libraries that
// cannot be loaded. Each ends with one line and an exit status, never a signal, a broken picture or an
// older picture lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <dlfcn.h>
#include <sys/resource.h>

#include "png_file.h"
#include "support/program_support.h"

namespace {

using namespace morvane::testing;

// Ignored signals stay ignored across exec: a write past the limit then fails with EFBIG rather than
// killing the writer.
constexpr rlim_t kFileSizeLimit = 1024;
void limitFileSize() {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Small pictures of their own, so that every old file differs from the others and from a new snapshot.
std::string oldPicture(int width) {
    cinder::Surface8u surface(width, 3, false);
    for (int x = 0; x < width; ++x) surface.getPixel(x, 1)[0] = static_cast<std::uint8_t>(40 * x);
    const auto bytes = morvane::host::encodePng(surface);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const fs::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the program run with that argument (a path unique to the test) blocks SIGTERM by now, as it does
// once it handles the stop signals itself; read from /proc, as the process's id is the fixture's.
bool blocksStopSignals(const fs::path& argument) {
    std::error_code ignored;  // processes come and go meanwhile
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string command = readFile(entry.path() / "cmdline");
        if (command.find(std::string(kProgram) + '\0') != 0 || command.find(argument.string() + '\0') == std::string::npos)
            continue;
        for (const auto& line : linesOf(readFile(entry.path() / "status")))
            if (line.starts_with("SigBlk:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Snapshots

struct FailedWriteCase {
    const char* name;
    std::vector<std::string> sizeArgs;
    std::vector<std::string> files;  // the snapshots, the first the one given to --snapshot
    std::string failing;             // the one too big for the limit
};

void PrintTo(const FailedWriteCase& c, std::ostream* out) { *out << c.name; }

class FailedWriteTest : public ::testing::TestWithParam<FailedWriteCase> {};

// Under the limit a small picture fits and a large one does not. With several views the large one
// comes second, after a picture that was written completely.
TEST_P(FailedWriteTest, KeepsEveryOlderPictureAndLeavesNoTemporaryFile) {
    const auto& c = GetParam();
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "pictures";
    fs::create_directories(folder);
    std::map<std::string, std::string> old;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        old[c.files[i]] = oldPicture(static_cast<int>(i) + 2);
        writeFile(folder / c.files[i], old[c.files[i]]);
    }

    std::vector<std::string> args{"--headless", "--frames", "2", "--snapshot", (folder / c.files[0]).string()};
    args.insert(args.end(), c.sizeArgs.begin(), c.sizeArgs.end());
    Child child(kProgram, args, {}, scratch.path(), limitFileSize);
    const Exit exit = child.wait();

    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(exit.err, "morvane: cannot write " + (folder / c.failing).string() + ": " + std::strerror(EFBIG) + "\n");
    for (const auto& [name, contents] : old) EXPECT_EQ(readFile(folder / name), contents) << name << " was replaced";
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Views, FailedWriteTest,
    ::testing::Values(FailedWriteCase{"OneView", {"--size", "640x480"}, {"shot.png"}, "shot.png"},
                      FailedWriteCase{"ThreeViews",
                                      {"--views", "16x12,640x480,16x12"},
                                      {"shot.png", "shot-2.png", "shot-3.png"},
                                      "shot-2.png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SnapshotSafetyTest, TheSameLimitStillTakesASmallPicture) {
    ScratchDir scratch;
    const fs::path shot = scratch.path() / "shot.png";
    writeFile(shot, oldPicture(2));
    Child child(kProgram, {"--headless", "--size", "16x12", "--frames", "2", "--snapshot", shot.string()}, {},
                scratch.path(), limitFileSize);
    const Exit exit = child.wait();
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(exit.out, "morvane: wrote " + shot.string() + " (16x12)\n");
    EXPECT_EQ(morvane::host::readPng(shot).getWidth(), 16);
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{"shot.png", "stderr.txt", "stdout.txt"}));
}

// The picture keeps the name asked for, but the line that reports it cannot drive the terminal.
TEST(SnapshotSafetyTest, WrittenLineShowsAHostileNameEscaped) {
    ScratchDir scratch;
    const fs::path shot = scratch.path() / "\x1b[2Jshot\n.png";
    const Exit exit = runMorvane({"--headless", "--size", "16x12", "--frames", "2", "--snapshot", shot.string()}, {},
                                 scratch.path());
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(exit.out, "morvane: wrote " + scratch.path().string() + "/\\x1b[2Jshot\\n.png (16x12)\n");
    EXPECT_EQ(morvane::host::readPng(shot).getWidth(), 16);
}

// A destination that cannot be written is found before the frames: with this many frames a run that
// drew first would not end within the test's patience.
TEST(SnapshotSafetyTest, UnwritableDestinationIsRefusedBeforeTheFrames) {
    ScratchDir scratch;
    const fs::path blocker = scratch.path() / "blocker";
    writeFile(blocker, "a file, not a folder");
    fs::create_directories(scratch.path() / "folder.png");
    const std::pair<fs::path, int> cases[] = {
        {blocker / "shot.png", ENOTDIR},           // the folder is a file
        {blocker / "sub" / "shot.png", ENOTDIR},   // a folder to make inside a file
        {scratch.path() / "folder.png", EISDIR},  // the picture's name is a folder's
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        const Exit exit = runMorvane({"--headless", "--size", "64x48", "--frames", "100000000", "--snapshot",
                                      path.string()},
                                     {}, scratch.path());
        EXPECT_EQ(exit.signal, 0);
        EXPECT_EQ(exit.code, 2);
        EXPECT_EQ(exit.out, "");
        EXPECT_EQ(exit.err, "morvane: cannot write " + path.string() + ": " + std::strerror(error) + "\n");
    }
    EXPECT_EQ(readFile(blocker), "a file, not a folder");
    EXPECT_TRUE(fs::is_empty(scratch.path() / "folder.png"));
}

TEST(SnapshotSafetyTest, StopBeforeTheSnapshotSaysSoAndKeepsTheOlderPicture) {
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "pictures";
    fs::create_directories(folder);
    const fs::path shot = folder / "shot.png";
    const std::string old = oldPicture(3);
    writeFile(shot, old);
    Child child(kProgram, {"--headless", "--size", "64x48", "--frames", "100000000", "--snapshot", shot.string()}, {},
                scratch.path());
    // Once it blocks the stop signals it is past start-up, and the signal is its to handle.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!blocksStopSignals(shot) && child.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(blocksStopSignals(shot)) << child.errSoFar();
    child.sendSignal(SIGTERM);
    const Exit exit = child.wait();

    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(exit.err, "");
    EXPECT_TRUE(std::regex_match(
        exit.out, std::regex("morvane: stopped before the snapshot, after [0-9]+ of 100000000 frames; nothing written\n")))
        << exit.out;
    EXPECT_EQ(readFile(shot), old);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"shot.png"});
}

// ---------------------------------------------------------------------------------------------------
// GL libraries that cannot be loaded

// What the dynamic loader says about that file.
std::string loaderReason(const fs::path& library) {
    void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle) {
        dlclose(handle);
        return "(it loads)";
    }
    return dlerror();
}

// Files with the libraries' names that are no libraries, found first through LD_LIBRARY_PATH.
TEST(SnapshotSafetyTest, UnloadableGlLibraryIsNamedWithTheLoadersReason) {
    ScratchDir scratch;
    struct Case {
        std::vector<std::string> brokenLibraries;
        std::string what;
    };
    const Case cases[] = {
        {{"libEGL.so.1"}, "EGL"},
        // Either of the two would do for OpenGL through EGL.
        {{"libOpenGL.so.0", "libGL.so.1"}, "OpenGL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch.path() / c.what;
        fs::create_directories(folder);
        std::vector<std::string> reasons;
        for (const auto& name : c.brokenLibraries) {
            writeFile(folder / name, std::string(200, '#') + " not a shared library\n");
            reasons.push_back(loaderReason(folder / name));
        }
        const fs::path shot = scratch.path() / "shot.png";
        const Exit exit = runMorvane({"--headless", "--size", "64x48", "--frames", "2", "--snapshot", shot.string()},
                                     {{"LD_LIBRARY_PATH", folder.string()}}, scratch.path());
        EXPECT_EQ(exit.signal, 0);
        EXPECT_EQ(exit.code, 1);
        const auto lines = linesOf(exit.err);
        ASSERT_EQ(lines.size(), 1u) << exit.err;
        EXPECT_TRUE(lines[0].starts_with("morvane: cannot load " + c.what + " ")) << lines[0];
        for (const auto& reason : reasons) EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
        EXPECT_FALSE(fs::exists(shot));
    }
}

// Counted from a child with only standard input, output and error open, whatever the test runner left open.
template <rlim_t kOpenFiles>
void limitOpenFiles() {
    close_range(3, ~0U, 0);
    const rlimit limit{kOpenFiles, kOpenFiles};
    setrlimit(RLIMIT_NOFILE, &limit);
}

#if defined(__SANITIZE_ADDRESS__)
// UBSan checks a virtual call by reading the object through a pipe of its own: with no descriptor left
// it cannot, and reports whatever virtual call comes next as a fault (and exits with 1) instead of the
// program's own message. The sanitized build shows only that no run ends by a signal.
constexpr bool kSanitizerNeedsSpareDescriptors = true;
#else
constexpr bool kSanitizerNeedsSpareDescriptors = false;
#endif

// With file descriptors running out at one place after another, each run ends with one line or a
// picture. With none left after standard input, output, error and the stop signals' three descriptors,
// the loader cannot open EGL, and the line gives the loader's reason.
TEST(SnapshotSafetyTest, TooFewFileDescriptorsEndInOneLineNeverASignal) {
    ScratchDir scratch;
    const std::pair<int, BeforeExec> limits[] = {
        {6, limitOpenFiles<6>}, {7, limitOpenFiles<7>}, {8, limitOpenFiles<8>}, {10, limitOpenFiles<10>}};
    const std::string loaderSays = "morvane: cannot load EGL (from libegl1): libEGL.so.1: cannot open shared object "
                                   "file: " + std::string(std::strerror(EMFILE));
    for (const auto& [openFiles, limit] : limits) {
        SCOPED_TRACE("at most " + std::to_string(openFiles) + " open files");
        const fs::path shot = scratch.path() / "shot.png";
        Child child(kProgram, {"--headless", "--size", "64x48", "--frames", "2", "--snapshot", shot.string()}, {},
                    scratch.path(), limit);
        const Exit exit = child.wait();
        EXPECT_EQ(exit.signal, 0);
        if (exit.code == 0 || kSanitizerNeedsSpareDescriptors) continue;
        EXPECT_EQ(exit.code, 1);
        const auto lines = linesOf(exit.err);
        ASSERT_EQ(lines.size(), 1u) << exit.err;
        EXPECT_TRUE(lines[0].starts_with("morvane: ")) << lines[0];
        if (openFiles == 6) {
            EXPECT_EQ(lines[0], loaderSays);
        }
    }
}

// Window mode loads libGL for GLX under the same guard.
TEST_F(ProgramOnXvfbTest, UnloadableLibGlIsNamedWithTheLoadersReason) {
    const fs::path folder = mScratch.path() / "lib";
    fs::create_directories(folder);
    writeFile(folder / "libGL.so.1", std::string(200, '#') + " not a shared library\n");
    const std::string reason = loaderReason(folder / "libGL.so.1");
    const Exit exit = runMorvane({"--size", "64x48"}, onXvfb({{"LD_LIBRARY_PATH", folder.string()}}), mScratch.path());
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(exit.err, "morvane: cannot load OpenGL for X (from libgl1 and libglx-mesa0): " + reason + "\n");
}

}  // namespace
