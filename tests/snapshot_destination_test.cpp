// Where the built program puts its snapshot: what is at the path (a FIFO, a socket, a link, a folder in
// the making), who may replace it, its permissions, several views replaced all together or not at all,
// a stop while the picture is written, and running out of memory. Real child processes in a scratch
// folder; a preloaded library stands for a disk that stalls.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "png_file.h"
#include "support/program_support.h"

namespace {

using namespace morvane::testing;

const fs::path kHeldFsync = MORVANE_BINARY_DIR "/libheld_fsync.so";

std::string oldPicture(int width) {
    cinder::Surface8u surface(width, 3, false);
    for (int x = 0; x < width; ++x) surface.getPixel(x, 1)[0] = static_cast<std::uint8_t>(40 * x);
    const auto bytes = morvane::host::encodePng(surface);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const fs::path& path, const std::string& contents) { std::ofstream(path, std::ios::binary) << contents; }

// Every name in the folder and below it, hidden ones included, each with its kind.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink()) name += "@";
        else if (entry.is_directory()) name += "/";
        else if (!entry.is_regular_file()) name += "|";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

std::vector<std::string> headless(const fs::path& shot, const std::string& frames = "2") {
    return {"--headless", "--size", "16x12", "--frames", frames, "--snapshot", shot.string()};
}

// A preloaded library makes the sanitized build's runtime come second; that is as intended here.
Env holdingFsyncOf(const std::string& name, const fs::path& held) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", kHeldFsync.string()},
            {"MORVANE_TEST_HOLD_FSYNC", name},
            {"MORVANE_TEST_HELD", held.string()},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
}

bool waitFor(const fs::path& path, Child& child) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!fs::exists(path) && child.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return fs::exists(path);
}

// ---------------------------------------------------------------------------------------------------
// What is at the path

// With this many frames a run that drew first would not end within the test's patience.
TEST(SnapshotDestinationTest, WhatIsNoRegularFileIsRefusedBeforeTheFramesAndLeftAsItWas) {
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "pictures";
    fs::create_directories(folder);
    ASSERT_EQ(mkfifo((folder / "fifo.png").c_str(), 0644), 0);
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Named through the folder's descriptor: the whole path is longer than a socket address takes.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string socketPath = "/proc/self/fd/" + std::to_string(folderFd) + "/socket.png";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("fifo.png", folder / "to-fifo.png");
    fs::create_symlink("missing.png", folder / "dangling.png");
    const auto before = namesIn(folder);

    const std::pair<const char*, std::string> cases[] = {
        {"fifo.png", "not a regular file but a named pipe (FIFO)"},
        {"socket.png", "not a regular file but a socket"},
        {"to-fifo.png", "not a regular file but a named pipe (FIFO)"},
        {"dangling.png", "a symbolic link to missing.png, which does not exist"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        const fs::path shot = folder / name;
        const Exit exit = runMorvane(headless(shot, "100000000"), {}, scratch.path());
        EXPECT_EQ(exit.signal, 0);
        EXPECT_EQ(exit.code, 2);
        EXPECT_EQ(exit.out, "");
        EXPECT_EQ(exit.err, "morvane: cannot write " + shot.string() + ": " + reason + "\n");
    }
    close(listening);
    close(folderFd);
    EXPECT_EQ(namesIn(folder), before);
}

// The link stays and points at the new picture; the picture keeps the permissions of the one it replaces.
TEST(SnapshotDestinationTest, ALinkIsFollowedAndAReplacedPictureKeepsItsPermissions) {
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "pictures", real = scratch.path() / "real";
    fs::create_directories(folder);
    fs::create_directories(real);
    struct Case {
        const char* name;
        mode_t mode;
        bool linked;
    };
    const Case cases[] = {{"private.png", 0600, false}, {"shared.png", 0604, false}, {"linked.png", 0600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path picture = (c.linked ? real : folder) / c.name;
        writeFile(picture, oldPicture(3));
        fs::permissions(picture, static_cast<fs::perms>(c.mode));
        fs::path shot = picture;
        if (c.linked) {
            shot = folder / "link.png";
            fs::create_symlink("../real/" + std::string(c.name), shot);
        }
        const Exit exit = runMorvane(headless(shot), {}, scratch.path());
        ASSERT_EQ(exit.code, 0) << exit.err;
        EXPECT_EQ(exit.out, "morvane: wrote " + shot.string() + " (16x12)\n");
        EXPECT_EQ(morvane::host::readPng(picture).getWidth(), 16);
        EXPECT_EQ(modeOf(picture), c.mode);
        if (c.linked) {
            EXPECT_EQ(fs::read_symlink(shot), "../real/" + std::string(c.name));
        }
    }
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"link.png@", "private.png", "shared.png"}));
    EXPECT_EQ(namesIn(real), std::vector<std::string>{"linked.png"});
}

// Whatever stops the run before a picture is written, the folders it made for it go again.
TEST(SnapshotDestinationTest, FoldersMadeForAPictureThatIsNotWrittenAreRemoved) {
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "pictures";
    fs::create_directories(folder);

    const fs::path refused = folder / "newdir" / "";
    Exit exit = runMorvane(headless(refused), {}, scratch.path());
    EXPECT_EQ(exit.code, 2);
    EXPECT_EQ(exit.err, "morvane: cannot write " + refused.string() + ": " + std::strerror(EISDIR) + "\n");

    // Refused once its folder is made: a name longer than any folder takes.
    const fs::path tooLong = folder / "made" / (std::string(252, 'n') + ".png");
    exit = runMorvane(headless(tooLong), {}, scratch.path());
    EXPECT_EQ(exit.code, 2);
    EXPECT_EQ(exit.err, "morvane: cannot write " + tooLong.string() + ": " + std::strerror(ENAMETOOLONG) + "\n");

    const fs::path nested = folder / "made" / "deeper" / "shot.png";
    // Too big for the limit once written, after the folders were made.
    Child tooBig(kProgram, {"--headless", "--size", "640x480", "--frames", "2", "--snapshot", nested.string()}, {},
                 scratch.path(), [] {
                     signal(SIGXFSZ, SIG_IGN);
                     const rlimit limit{1024, 1024};
                     setrlimit(RLIMIT_FSIZE, &limit);
                 });
    exit = tooBig.wait();
    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(exit.err, "morvane: cannot write " + nested.string() + ": " + std::strerror(EFBIG) + "\n");
    EXPECT_TRUE(fs::is_empty(folder)) << ::testing::PrintToString(namesIn(folder));
}

// Legal names up to the longest a folder takes: the temporary file's name is shortened to fit.
TEST(SnapshotDestinationTest, TheLongestLegalNamesAreWritten) {
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "pictures";
    fs::create_directories(folder);
    std::vector<std::string> expected;
    for (const std::size_t length : {248u, 251u, 255u}) {
        SCOPED_TRACE(length);
        // A two-byte character where the shortened name would end, for the 255-byte name.
        std::string name = length == 255 ? std::string(240, 'a') + "\xc3\xa9" + std::string(length - 246, 'b') + ".png"
                                         : std::string(length - 4, 'n') + ".png";
        ASSERT_EQ(name.size(), length);
        writeFile(folder / name, oldPicture(2));
        const Exit exit = runMorvane(headless(folder / name), {}, scratch.path());
        ASSERT_EQ(exit.code, 0) << exit.err;
        EXPECT_EQ(morvane::host::readPng(folder / name).getWidth(), 16);
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder), expected);
}

// ---------------------------------------------------------------------------------------------------
// Who may replace it

constexpr uid_t kNobody = 65534;

void becomeNobody() {
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
        _exit(126);
}

// As a user who is not root (the tests run as root), checked before the frames the way the rename checks:
// in a sticky folder only the file's or the folder's owner may replace a file; a folder that is not
// writable takes none.
TEST(SnapshotDestinationTest, AFileTheUserMayNotReplaceIsRefusedBeforeTheFrames) {
    if (!getpwuid(kNobody)) GTEST_SKIP() << "no user " << kNobody;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ScratchDir scratch;
    const fs::path sticky = scratch.path() / "sticky", closed = scratch.path() / "closed";
    fs::create_directories(sticky);
    fs::create_directories(closed);
    fs::permissions(sticky, static_cast<fs::perms>(01777));
    fs::permissions(closed, static_cast<fs::perms>(0755));
    fs::permissions(scratch.path(), static_cast<fs::perms>(0755));
    // Writable by anyone, but in a sticky folder that is not enough.
    writeFile(sticky / "roots.png", oldPicture(2));
    fs::permissions(sticky / "roots.png", static_cast<fs::perms>(0666));
    writeFile(sticky / "nobodys.png", oldPicture(3));
    ASSERT_EQ(chown((sticky / "nobodys.png").c_str(), kNobody, kNobody), 0);
    // Output files the child can still write to after it changed user.
    writeFile(scratch.path() / "stdout.txt", "");
    writeFile(scratch.path() / "stderr.txt", "");

    const std::tuple<fs::path, int, std::string> cases[] = {
        {sticky / "roots.png", 2, std::strerror(EPERM)},
        {closed / "shot.png", 2, std::strerror(EACCES)},
        {sticky / "nobodys.png", 0, ""},
    };
    for (const auto& [shot, code, reason] : cases) {
        SCOPED_TRACE(shot);
        Child child(kProgram, headless(shot, code == 0 ? "2" : "100000000"), {}, scratch.path(), becomeNobody);
        const Exit exit = child.wait();
        EXPECT_EQ(exit.signal, 0);
        EXPECT_EQ(exit.code, code) << exit.err;
        if (code != 0) {
            EXPECT_EQ(exit.err, "morvane: cannot write " + shot.string() + ": " + reason + "\n");
        }
    }
    EXPECT_EQ(readFile(sticky / "roots.png"), oldPicture(2));
    EXPECT_EQ(morvane::host::readPng(sticky / "nobodys.png").getWidth(), 16);
    EXPECT_EQ(namesIn(sticky), (std::vector<std::string>{"nobodys.png", "roots.png"}));
    EXPECT_TRUE(fs::is_empty(closed));
}

// ---------------------------------------------------------------------------------------------------
// Several views, and a stop while writing

// The second picture's place becomes a folder with something in it after the check, while the last
// picture is flushed: the commit fails part way, and the first picture, already replaced, is put back.
TEST(SnapshotDestinationTest, ViewsAreReplacedAllTogetherOrNotAtAll) {
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "pictures", held = scratch.path() / "held";
    fs::create_directories(folder);
    const std::string names[] = {"v.png", "v-2.png", "v-3.png"};
    for (int i = 0; i < 3; ++i) writeFile(folder / names[i], oldPicture(i + 2));
    Child child(kProgram,
                {"--headless", "--views", "16x12,16x12,16x12", "--frames", "2", "--snapshot", (folder / "v.png").string()},
                holdingFsyncOf("/.v-3.png.", held), scratch.path());
    ASSERT_TRUE(waitFor(held, child)) << child.errSoFar();
    fs::remove(folder / "v-2.png");
    fs::create_directories(folder / "v-2.png");
    writeFile(folder / "v-2.png" / "keep", "something");
    fs::remove(held);
    const Exit exit = child.wait();

    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(exit.err, "morvane: cannot write " + (folder / "v-2.png").string() + ": " + std::strerror(EISDIR) + "\n");
    EXPECT_EQ(readFile(folder / "v.png"), oldPicture(2));
    EXPECT_EQ(readFile(folder / "v-3.png"), oldPicture(4));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"v-2.png/", "v-2.png/keep", "v-3.png", "v.png"}));
}

// A disk that stalls while the picture is flushed: the stop cannot finish, and the forced stop says what
// it was busy with and removes the temporary file first.
TEST(SnapshotDestinationTest, AForcedStopWhileWritingLeavesNoTemporaryFile) {
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "pictures", held = scratch.path() / "held";
    fs::create_directories(folder);
    const fs::path shot = folder / "shot.png";
    writeFile(shot, oldPicture(3));
    Child child(kProgram, headless(shot), holdingFsyncOf("/.shot.png.", held), scratch.path());
    ASSERT_TRUE(waitFor(held, child)) << child.errSoFar();
    EXPECT_EQ(namesIn(folder).size(), 2u);  // the picture and the temporary file
    child.sendSignal(SIGTERM);
    const Exit exit = child.wait();
    fs::remove(held);

    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.code, 1);
    EXPECT_TRUE(std::regex_match(exit.err, std::regex("morvane: still busy [0-9.]+ s after the stop signal \\(writing "
                                                      "the snapshot " + shot.string() +
                                                      "\\); ended without cleaning up\n")))
        << exit.err;
    EXPECT_EQ(readFile(shot), oldPicture(3));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"shot.png"});
}

// ---------------------------------------------------------------------------------------------------
// Out of memory

// Address-space limits that let the program start but not make the framebuffer (6553x6553 at two
// samples, about 700 MB), or make it and draw but not read back the 8192x8192 picture: the line says
// memory ran out, and what was being made. One malloc arena keeps the program's own use the same from run
// to run.
template <rlim_t kMegabytes>
void limitAddressSpace() {
    const rlimit limit{kMegabytes << 20, kMegabytes << 20};
    setrlimit(RLIMIT_AS, &limit);
}

TEST(SnapshotDestinationTest, OutOfMemoryIsNamedWithWhatWasBeingMade) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitized program reserves terabytes of shadow memory and cannot run under RLIMIT_AS";
#endif
    ScratchDir scratch;
    const fs::path shot = scratch.path() / "shot.png";
    const std::pair<BeforeExec, std::string> cases[] = {
        {limitAddressSpace<700>, "morvane: out of memory while making the framebuffer 6553x6553"},
        {limitAddressSpace<1250>, "morvane: out of memory while reading back the 8192x8192 picture for the snapshot " +
                                      shot.string() + "\n"},
    };
    for (const auto& [limit, expected] : cases) {
        SCOPED_TRACE(expected);
        Child child(kProgram, {"--headless", "--size", "8192x8192", "--frames", "1", "--snapshot", shot.string()},
                    {{"MALLOC_ARENA_MAX", "1"}}, scratch.path(), limit);
        const Exit exit = child.wait();
        EXPECT_EQ(exit.signal, 0);
        EXPECT_EQ(exit.code, 1);
        EXPECT_TRUE(exit.err.starts_with(expected)) << exit.err;
        EXPECT_EQ(linesOf(exit.err).size(), 1u) << exit.err;
        EXPECT_FALSE(fs::exists(shot));
    }
}

}  // namespace
