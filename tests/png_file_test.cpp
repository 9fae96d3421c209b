// PNG files: the picture written whole or not at all, through a temporary file beside it that only a
// complete write moves into place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "png_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using morvane::host::PendingFile;
using morvane::testing::TempDir;

// Each channel follows its own pattern: red from x, green from y, blue from x*y. A swapped row or
// column therefore changes the bytes. The casts wrap modulo 256, so x=40 gives 280, which is
// stored as 24. Two calls with the same size give byte-identical surfaces, which lets the first
// test compare the read-back picture against a fresh one.
cinder::Surface8u gradient(int width, int height) {
    cinder::Surface8u surface(width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = surface.getPixel(x, y);
            p[0] = static_cast<std::uint8_t>(x * 7);
            p[1] = static_cast<std::uint8_t>(y * 13);
            p[2] = static_cast<std::uint8_t>(x * y);
        }
    return surface;
}

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names are sorted so comparisons against a literal vector do not depend on directory order.
// Hidden dot-files are listed too, which is how a leftover temporary file would show up.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits. If stat fails, the zero-initialised struct gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Only std::runtime_error is caught; other exceptions propagate. An unexpected success returns
// "(no error)", so the equality check fails with a readable value.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(PngFileTest, WritesThePictureWithANewFilesPermissionsAndNothingElse) {
    TempDir dir;
    const fs::path path = dir.path() / "shot.png";
    // A file created with the usual 0666 request under this mask gets 0666 & ~027 = 0640, the mode
    // checked below. The mask is put back right after the write so it does not reach later code.
    const mode_t previousMask = umask(027);
    morvane::host::writePng(path, gradient(19, 7));
    umask(previousMask);

    const cinder::Surface8u read = morvane::host::readPng(path);
    const cinder::Surface8u expected = gradient(19, 7);
    ASSERT_EQ(read.getWidth(), 19);
    ASSERT_EQ(read.getHeight(), 7);
    // The comparison covers getRowBytes() * 7 bytes, padding included, against a second gradient
    // of the same size.
    EXPECT_TRUE(std::equal(read.getData(), read.getData() + read.getRowBytes() * 7, expected.getData()));
    EXPECT_EQ(modeOf(path), 0640u);
    // Only shot.png remains, so no temporary file was left behind.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"shot.png"});
}

// No file exists until the picture is written: a run that fails or crashes before then leaves nothing.
TEST(PngFileTest, PendingFileMakesNothingUntilWrittenAndIsGoneUnlessCommitted) {
    TempDir dir;
    const fs::path path = dir.write("shot.png", "an older picture");
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "written" : "not written");
        fs::path temporary;
        {
            // Both passes leave the scope without committing. The older file must survive both,
            // and the temporary must be gone whether or not it was written.
            PendingFile file(path);
            temporary = file.temporaryPath();
            EXPECT_EQ(temporary.parent_path(), path.parent_path());
            // The temporary sits in the same folder as the target, under a hidden name that starts
            // with ".shot.png.".
            EXPECT_TRUE(temporary.filename().string().starts_with(".shot.png.")) << temporary;
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"shot.png"});
            if (written) {
                file.write(morvane::host::encodePng(gradient(4, 4)));
                EXPECT_TRUE(fs::exists(temporary));
            }
        }
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(contentsOf(path), "an older picture");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"shot.png"});
    }
}

TEST(PngFileTest, EachFailureNamesThePathAndTheReasonAndKeepsTheOlderFile) {
    TempDir dir;
    const fs::path path = dir.write("shot.png", "an older picture");
    dir.write("blocker", "a file, not a folder");
    fs::create_directories(dir.path() / "folder.png");

    // A picture too big for the file-size limit: the write fails part way.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit previousLimit{};
    getrlimit(RLIMIT_FSIZE, &previousLimit);
    // The soft limit drops to 100 bytes and the hard limit is kept. SIGXFSZ is ignored first, so
    // an encoded 64x64 gradient makes the write fail with EFBIG instead of killing the test
    // process.
    const rlimit limit{100, previousLimit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string tooBig = errorOf([&] { morvane::host::writePng(path, gradient(64, 64)); });
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(tooBig, "cannot write " + path.string() + ": " + std::strerror(EFBIG));
    EXPECT_EQ(contentsOf(path), "an older picture");

    // Each path fails at a different step: a missing parent folder gives ENOENT, a parent that is
    // a file gives ENOTDIR, and a target that is a folder gives EISDIR.
    const std::pair<fs::path, int> unwritable[] = {
        {dir.path() / "none" / "shot.png", ENOENT},
        {dir.path() / "blocker" / "shot.png", ENOTDIR},
        {dir.path() / "folder.png", EISDIR},
    };
    for (const auto& [where, error] : unwritable)
        EXPECT_EQ(errorOf([&] { morvane::host::writePng(where, gradient(4, 4)); }),
                  "cannot write " + where.string() + ": " + std::strerror(error));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"blocker", "folder.png", "shot.png"}));
    // The folder named folder.png stays empty, so nothing was written into it.
    EXPECT_TRUE(fs::is_empty(dir.path() / "folder.png"));
}

}  // namespace
