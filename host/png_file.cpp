#include "png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>

namespace morvane::host {

namespace {

// What a newly made file's permissions would be: 0666 less the umask. Read from /proc, because setting
// the umask to learn it would race with any other thread making a file.
mode_t newFileMode() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Umask:")) return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0644;
}

}  // namespace

PendingFile::PendingFile(std::filesystem::path path) : mPath(std::move(path)) {
    // A folder in the way would only show at the rename, after all the work.
    struct stat existing {};
    if (mPath.filename().empty() || (stat(mPath.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)))
        fail(EISDIR);
    // Hidden, and in the same folder so that the final rename stays within one filesystem.
    std::string pattern = mPath.parent_path() / ("." + mPath.filename().string() + ".XXXXXX");
    mFd = mkostemp(pattern.data(), O_CLOEXEC);
    if (mFd < 0) fail(errno);
    mTemporary = pattern;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : mPath(std::move(other.mPath)), mTemporary(std::move(other.mTemporary)), mFd(other.mFd),
      mWritten(other.mWritten), mCommitted(other.mCommitted) {
    other.mFd = -1;
    other.mTemporary.clear();
}

PendingFile::~PendingFile() {
    if (mFd >= 0) close(mFd);
    if (!mCommitted && !mTemporary.empty()) unlink(mTemporary.c_str());
}

void PendingFile::fail(int error) const {
    throw std::runtime_error("cannot write " + mPath.string() + ": " + std::strerror(error));
}

void PendingFile::write(std::span<const std::uint8_t> contents) {
    if (mWritten || mFd < 0) throw std::logic_error("PendingFile::write called twice");
    mWritten = true;
    while (!contents.empty()) {
        const ssize_t written = ::write(mFd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        contents = contents.subspan(static_cast<std::size_t>(written));
    }
    if (fchmod(mFd, newFileMode()) != 0) fail(errno);
    if (fsync(mFd) != 0) fail(errno);
    // The descriptor is gone whatever close says; a failure means the data may not have reached the disk.
    const int fd = mFd;
    mFd = -1;
    if (close(fd) != 0) fail(errno);
}

void PendingFile::commit() {
    if (!mWritten || mFd >= 0 || mCommitted) throw std::logic_error("PendingFile::commit before a complete write");
    if (std::rename(mTemporary.c_str(), mPath.c_str()) != 0) fail(errno);
    mCommitted = true;
}

std::vector<std::uint8_t> encodePng(const cinder::Surface8u& surface) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(surface.getWidth());
    image.height = static_cast<png_uint_32>(surface.getHeight());
    image.format = surface.hasAlpha() ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = bytes.size();
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, surface.getData(), surface.getRowBytes(), nullptr))
        throw std::runtime_error(std::string("cannot encode a PNG picture: ") + image.message);
    bytes.resize(size);
    return bytes;
}

void writePng(const std::filesystem::path& path, const cinder::Surface8u& surface) {
    PendingFile file(path);
    file.write(encodePng(surface));
    file.commit();
}

cinder::Surface8u readPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    cinder::Surface8u surface(static_cast<int>(image.width), static_cast<int>(image.height), alpha);
    if (!png_image_finish_read(&image, nullptr, surface.getData(), surface.getRowBytes(), nullptr))
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    return surface;
}

}  // namespace morvane::host
