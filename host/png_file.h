#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "cinder/Surface.h"

namespace morvane::host {

// A file written beside its final path and moved there only once complete, so that a failed write
// leaves whatever was at the path before untouched, and no partial file anywhere.
// Every failure throws std::runtime_error "cannot write PATH: REASON", PATH the final path.
class PendingFile {
public:
    // Creates the temporary file, readable by its owner only, in the folder of the final path.
    explicit PendingFile(std::filesystem::path path);
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::filesystem::path& path() const { return mPath; }
    const std::filesystem::path& temporaryPath() const { return mTemporary; }

    // Writes the whole contents, gives the file the permissions a new file gets, flushes it to the disk
    // and closes it. Once only.
    void write(std::span<const std::uint8_t> contents);
    // Moves the written file to the final path, replacing what was there.
    void commit();

private:
    [[noreturn]] void fail(int error) const;

    std::filesystem::path mPath, mTemporary;
    int mFd = -1;
    bool mWritten = false, mCommitted = false;
};

// The surface (RGB or RGBA, first row at the top) as the bytes of a PNG file.
std::vector<std::uint8_t> encodePng(const cinder::Surface8u& surface);
// Writes the surface as a PNG file through a PendingFile: the path holds either the new picture or
// what it held before. Throws std::runtime_error naming the file and the reason.
void writePng(const std::filesystem::path& path, const cinder::Surface8u& surface);
// Reads a PNG file as 8-bit RGB or RGBA; throws std::runtime_error naming the file.
cinder::Surface8u readPng(const std::filesystem::path& path);

}  // namespace morvane::host
