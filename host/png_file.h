#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <sys/types.h>
#include <vector>

#include "cinder/Surface.h"

namespace morvane::host {

// A file written beside its final place and moved there only once complete, so that a failed write
// leaves whatever was at the path before untouched, and no partial file anywhere.
// Every failure throws std::runtime_error "cannot write PATH: REASON", PATH the path as given.
class PendingFile {
public:
    // Checks, without making any file, that the path can take the file the way the final rename will
    // need: after following symbolic links, nothing there yet or a regular file (a dangling link is
    // refused); a folder the effective user may create files in and, in a sticky folder, replace that
    // file in. A link is followed: its target is what gets replaced.
    explicit PendingFile(std::filesystem::path path);
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The path as given; where the file goes (the link's target, or the path itself); the hidden name the
    // temporary file has beside the target while it is written. Fixed from construction.
    const std::filesystem::path& path() const { return mPath; }
    const std::filesystem::path& target() const { return mTarget; }
    const std::filesystem::path& temporaryPath() const { return mTemporary; }

    // Makes the temporary file (readable by its owner only until complete), writes the whole contents,
    // gives it the permissions of the file it replaces (or those a new file gets), flushes it to the
    // disk and closes it. Once only.
    void write(std::span<const std::uint8_t> contents);
    // Moves the written file to the target, replacing what was there, and flushes the folder.
    void commit();

private:
    friend class PendingFiles;
    [[noreturn]] void fail(int error) const;
    [[noreturn]] void fail(const std::string& reason) const;
    // Renames the written file into place; the folder's flush is left to the caller.
    void rename();

    std::filesystem::path mPath, mTarget, mTemporary, mBackup;
    int mFd = -1;
    bool mCreated = false, mWritten = false, mCommitted = false;
    dev_t mDevice = 0;  // the written file's identity, once written
    ino_t mInode = 0;
};

// The files of one run, which replace the older ones all together or not at all.
class PendingFiles {
public:
    // Makes the folders that are missing, then checks every path (see PendingFile). On a failure the
    // folders it made are removed again and the error is passed on.
    explicit PendingFiles(const std::vector<std::filesystem::path>& paths);
    // Unless committed: removes the temporary files, then the folders it made.
    ~PendingFiles();
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;

    bool empty() const { return mFiles.empty(); }
    std::size_t size() const { return mFiles.size(); }
    PendingFile& operator[](std::size_t i) { return mFiles[i]; }

    // Every file written: moves them all into place. When one cannot be moved, those already moved are
    // put back (the older file, kept aside through a hard link, or nothing where there was nothing) and
    // the error is passed on.
    void commit();

    // What must be undone when the process is ended from another thread at this point (a forced stop):
    // removes the temporary files, puts back any older file already replaced, and removes the folders
    // made. It holds copies of names only, so it stays valid whatever happens to this object.
    std::function<void()> undo() const;

private:
    std::vector<PendingFile> mFiles;
    std::vector<std::filesystem::path> mMadeFolders;  // outermost first
    bool mCommitted = false;
};

// The surface (RGB or RGBA, first row at the top) as the bytes of a PNG file.
std::vector<std::uint8_t> encodePng(const cinder::Surface8u& surface);
// Writes the surface as a PNG file through a PendingFile: the path holds either the new picture or
// what it held before. Throws std::runtime_error naming the file and the reason.
void writePng(const std::filesystem::path& path, const cinder::Surface8u& surface);
// Reads a PNG file as 8-bit RGB or RGBA; throws std::runtime_error naming the file.
cinder::Surface8u readPng(const std::filesystem::path& path);

}  // namespace morvane::host
