// The order in which a picture reaches the disk: every byte written and flushed, the file closed, and only
// then renamed into place, the folder flushed last. This program stands between the real PendingFile code
// and the C library: its own write, fchmod, fsync, close and rename record the call and pass it on.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "png_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The calls made on files under the watched folder, as "CALL NAME" with NAME relative to it ("." for the
// folder itself, "~" for a temporary file).
struct Recorder {
    std::string folder;  // empty: not recording
    std::vector<std::string> calls;
};
Recorder& recorder() {
    static Recorder instance;
    return instance;
}

std::string watchedName(const std::string& path) {
    const std::string& folder = recorder().folder;
    // A file without a name (the check's probe) is nothing on the disk.
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0 || path.ends_with(" (deleted)")) return "";
    std::string name = path.size() == folder.size() ? "." : path.substr(folder.size() + 1);
    if (name.starts_with(".")) name = name.size() > 1 ? "~" + name.substr(0, name.find('.', 1)) : name;
    return name;
}

std::string pathOf(int fd) {
    char link[64], path[PATH_MAX] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return readlink(link, path, sizeof path - 1) > 0 ? path : "";
}

void record(const char* call, const std::string& path) {
    const std::string name = watchedName(path);
    if (!name.empty()) recorder().calls.push_back(std::string(call) + " " + name);
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
ssize_t write(int fd, const void* data, size_t size) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (!recorder().folder.empty()) record("write", pathOf(fd));
    return next(fd, data, size);
}
int fchmod(int fd, mode_t mode) {
    static const auto next = real<int (*)(int, mode_t)>("fchmod");
    if (!recorder().folder.empty()) record("fchmod", pathOf(fd));
    return next(fd, mode);
}
int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    if (!recorder().folder.empty()) record("fsync", pathOf(fd));
    return next(fd);
}
int close(int fd) {
    static const auto next = real<int (*)(int)>("close");
    if (!recorder().folder.empty()) record("close", pathOf(fd));
    return next(fd);
}
int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    if (!recorder().folder.empty()) record(("rename " + watchedName(from) + " to").c_str(), to);
    return next(from, to);
}
}

namespace {

cinder::Surface8u picture() {
    cinder::Surface8u surface(32, 32, false);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) surface.getPixel(x, y)[0] = static_cast<std::uint8_t>(x * y);
    return surface;
}

// Consecutive writes of one file count as one.
std::vector<std::string> recorded() {
    std::vector<std::string> calls = recorder().calls;
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
    return calls;
}

class FlushOrderTest : public ::testing::Test {
protected:
    void startRecording() { recorder() = {mDir.path().string(), {}}; }
    void TearDown() override { recorder() = {}; }
    morvane::testing::TempDir mDir;
};

TEST_F(FlushOrderTest, APictureIsFlushedAndClosedBeforeItsRenameAndTheFolderAfter) {
    const auto shot = mDir.write("shot.png", "an older picture");
    startRecording();
    morvane::host::writePng(shot, picture());
    EXPECT_EQ(recorded(), (std::vector<std::string>{"write ~.shot", "fchmod ~.shot", "fsync ~.shot", "close ~.shot",
                                                    "rename ~.shot to shot.png", "fsync .", "close ."}));
}

// With several files each is complete on the disk before any of them replaces an older one.
TEST_F(FlushOrderTest, SeveralPicturesAreAllFlushedBeforeTheFirstRename) {
    startRecording();
    morvane::host::PendingFiles files({mDir.path() / "a.png", mDir.path() / "b.png"});
    const auto bytes = morvane::host::encodePng(picture());
    files[0].write(bytes);
    files[1].write(bytes);
    files.commit();
    EXPECT_EQ(recorded(), (std::vector<std::string>{"write ~.a", "fchmod ~.a", "fsync ~.a", "close ~.a", "write ~.b",
                                                    "fchmod ~.b", "fsync ~.b", "close ~.b", "rename ~.a to a.png",
                                                    "rename ~.b to b.png", "fsync .", "close ."}));
    EXPECT_EQ(morvane::host::readPng(mDir.path() / "b.png").getWidth(), 32);
}

}  // namespace
