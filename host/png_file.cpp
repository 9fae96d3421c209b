#include "png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>

namespace morvane::host {

namespace fs = std::filesystem;

namespace {

// A field of /proc/self/status ("Umask:", "CapEff:"), or "" when it cannot be read.
std::string statusField(std::string_view name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name)) return line.substr(name.size());
    return "";
}

// What a newly made file's permissions would be: 0666 less the umask. Read from /proc, because setting
// the umask to learn it would race with any other thread making a file.
mode_t newFileMode() {
    const std::string umask = statusField("Umask:");
    if (umask.empty()) return 0644;
    return 0666 & ~static_cast<mode_t>(std::strtoul(umask.c_str(), nullptr, 8));
}

// Whether the process holds that capability (CAP_FOWNER lets it replace any file in a sticky folder).
bool hasCapability(int capability) {
    const std::string effective = statusField("CapEff:");
    return !effective.empty() && (std::strtoull(effective.c_str(), nullptr, 16) >> capability & 1) != 0;
}

std::string randomLetters(std::size_t count) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string letters(count, 'X');
    std::vector<unsigned char> bytes(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = getrandom(bytes.data() + got, count - got, 0);
        if (n < 0 && errno != EINTR) throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    for (std::size_t i = 0; i < count; ++i) letters[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
    return letters;
}

fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// A fresh hidden name in the same folder, so that the final rename stays within one filesystem:
// ".NAME.RANDOM", NAME shortened (at a character's start) when the whole would not fit the folder's
// longest name.
fs::path hiddenNameBeside(const fs::path& target) {
    constexpr std::size_t kRandomLetters = 10;
    const long longest = pathconf(folderOf(target).c_str(), _PC_NAME_MAX);
    const std::size_t room = (longest > 0 ? static_cast<std::size_t>(longest) : 255) - 2 - kRandomLetters;
    std::string name = target.filename().string();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return target.parent_path() / ("." + name + "." + randomLetters(kRandomLetters));
}

std::string notRegular(mode_t mode) {
    if (S_ISFIFO(mode)) return "not a regular file but a named pipe (FIFO)";
    if (S_ISCHR(mode)) return "not a regular file but a character device";
    if (S_ISBLK(mode)) return "not a regular file but a block device";
    if (S_ISSOCK(mode)) return "not a regular file but a socket";
    return "not a regular file";
}

// Flushes a rename to the disk. Best effort: the file's own data is already there, and some filesystems
// cannot flush a folder at all.
void syncFolder(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// One file's names for putting things back: see PendingFiles::undo(). Only calls that are safe from
// another thread while the main thread goes on.
struct Undo {
    fs::path target, temporary, backup;
    dev_t device = 0;
    ino_t inode = 0;
};

void putBack(const Undo& file) {
    unlink(file.temporary.c_str());
    struct stat status {};
    if (lstat(file.backup.c_str(), &status) == 0) {
        // The older file, kept aside: back in place (a no-op when it never left), then its spare name goes.
        ::rename(file.backup.c_str(), file.target.c_str());
        unlink(file.backup.c_str());
    } else if (file.inode != 0 && lstat(file.target.c_str(), &status) == 0 && status.st_dev == file.device &&
               status.st_ino == file.inode) {
        // The new file where there was none before.
        unlink(file.target.c_str());
    }
}

}  // namespace

PendingFile::PendingFile(fs::path path) : mPath(std::move(path)), mTarget(mPath) {
    if (mPath.filename().empty()) fail(EISDIR);
    struct stat existing {};
    bool exists = false;
    if (lstat(mPath.c_str(), &existing) == 0) {
        exists = true;
        if (S_ISLNK(existing.st_mode)) {
            if (stat(mPath.c_str(), &existing) != 0) {
                if (errno != ENOENT) fail(errno);
                std::string to(4096, '\0');
                const ssize_t length = readlink(mPath.c_str(), to.data(), to.size());
                to.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
                fail("a symbolic link to " + to + ", which does not exist");
            }
            std::unique_ptr<char, decltype(&std::free)> resolved(realpath(mPath.c_str(), nullptr), &std::free);
            if (!resolved) fail(errno);
            mTarget = resolved.get();
        }
        if (S_ISDIR(existing.st_mode)) fail(EISDIR);
        if (!S_ISREG(existing.st_mode)) fail(notRegular(existing.st_mode));
    } else if (errno != ENOENT) {
        fail(errno);
    }

    // What the temporary file's creation and the rename will ask of the folder, asked now.
    const fs::path folder = folderOf(mTarget);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) fail(errno);
    struct stat folderStatus {};
    if (stat(folder.c_str(), &folderStatus) != 0) fail(errno);
    if (!S_ISDIR(folderStatus.st_mode)) fail(ENOTDIR);
    // In a sticky folder only the file's owner, the folder's owner or a process with CAP_FOWNER may
    // replace a file.
    const uid_t user = geteuid();
    if (exists && (folderStatus.st_mode & S_ISVTX) && existing.st_uid != user && folderStatus.st_uid != user &&
        !hasCapability(CAP_FOWNER))
        fail(EPERM);
    // A file without a name finds what the checks above cannot see (a read-only filesystem, no inodes
    // left, a security module's refusal) and leaves nothing behind. Not every filesystem makes them.
    const int probe = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) close(probe);
    else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(errno);

    mTemporary = hiddenNameBeside(mTarget);
    mBackup = hiddenNameBeside(mTarget);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : mPath(std::move(other.mPath)), mTarget(std::move(other.mTarget)), mTemporary(std::move(other.mTemporary)),
      mBackup(std::move(other.mBackup)), mFd(other.mFd), mCreated(other.mCreated), mWritten(other.mWritten),
      mCommitted(other.mCommitted), mDevice(other.mDevice), mInode(other.mInode) {
    other.mFd = -1;
    other.mCreated = false;
}

PendingFile::~PendingFile() {
    if (mFd >= 0) close(mFd);
    if (mCreated && !mCommitted) unlink(mTemporary.c_str());
}

void PendingFile::fail(int error) const { fail(std::strerror(error)); }

void PendingFile::fail(const std::string& reason) const {
    throw std::runtime_error("cannot write " + mPath.string() + ": " + reason);
}

void PendingFile::write(std::span<const std::uint8_t> contents) {
    if (mCreated) throw std::logic_error("PendingFile::write called twice");
    // A replaced file's permissions stay as they were.
    struct stat older {};
    const mode_t mode =
        stat(mTarget.c_str(), &older) == 0 && S_ISREG(older.st_mode) ? older.st_mode & 0777 : newFileMode();
    mFd = open(mTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mFd < 0) fail(errno);
    mCreated = true;
    while (!contents.empty()) {
        const ssize_t written = ::write(mFd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        contents = contents.subspan(static_cast<std::size_t>(written));
    }
    if (fchmod(mFd, mode) != 0) fail(errno);
    if (fsync(mFd) != 0) fail(errno);
    struct stat written {};
    if (fstat(mFd, &written) != 0) fail(errno);
    mDevice = written.st_dev;
    mInode = written.st_ino;
    // The descriptor is gone whatever close says; a failure means the data may not have reached the disk.
    const int fd = mFd;
    mFd = -1;
    if (close(fd) != 0) fail(errno);
    mWritten = true;
}

void PendingFile::rename() {
    if (!mWritten || mFd >= 0 || mCommitted) throw std::logic_error("PendingFile::commit before a complete write");
    // Something put there since the check is not replaced either.
    struct stat now {};
    if (lstat(mTarget.c_str(), &now) == 0 && !S_ISREG(now.st_mode))
        S_ISDIR(now.st_mode) ? fail(EISDIR) : fail(notRegular(now.st_mode));
    if (::rename(mTemporary.c_str(), mTarget.c_str()) != 0) fail(errno);
    mCommitted = true;
}

void PendingFile::commit() {
    rename();
    syncFolder(folderOf(mTarget));
}

PendingFiles::PendingFiles(const std::vector<fs::path>& paths) {
    try {
        for (const auto& path : paths) {
            // A name that can only be a folder's is refused before any folder is made for it.
            if (path.filename().empty())
                throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(EISDIR));
            std::vector<fs::path> missing;
            struct stat status {};
            for (fs::path folder = path.parent_path(); !folder.empty() && lstat(folder.c_str(), &status) != 0 &&
                                                       errno == ENOENT;
                 folder = folder.parent_path()) {
                missing.insert(missing.begin(), folder);
                if (folder == folder.parent_path()) break;
            }
            for (const auto& folder : missing) {
                if (mkdir(folder.c_str(), 0777) != 0) {
                    if (errno == EEXIST) continue;
                    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
                }
                mMadeFolders.push_back(folder);
            }
            mFiles.emplace_back(path);
        }
    } catch (...) {
        for (auto folder = mMadeFolders.rbegin(); folder != mMadeFolders.rend(); ++folder) rmdir(folder->c_str());
        throw;
    }
}

PendingFiles::~PendingFiles() {
    if (mCommitted) return;
    mFiles.clear();
    for (auto folder = mMadeFolders.rbegin(); folder != mMadeFolders.rend(); ++folder) rmdir(folder->c_str());
}

void PendingFiles::commit() {
    const auto putAllBack = undo();
    // With several files, the older ones are kept aside until all the new ones are in place: a hard link
    // where the filesystem allows one, so that the path never lacks a file; else a rename.
    if (mFiles.size() > 1) {
        for (auto& file : mFiles) {
            struct stat older {};
            if (lstat(file.mTarget.c_str(), &older) != 0 || !S_ISREG(older.st_mode)) continue;
            if (link(file.mTarget.c_str(), file.mBackup.c_str()) != 0 &&
                ::rename(file.mTarget.c_str(), file.mBackup.c_str()) != 0) {
                const int error = errno;
                putAllBack();
                file.fail(error);
            }
        }
    }
    for (auto& file : mFiles) {
        try {
            file.rename();
        } catch (...) {
            putAllBack();
            throw;
        }
    }
    mCommitted = true;
    std::set<fs::path> folders;
    for (auto& file : mFiles) {
        unlink(file.mBackup.c_str());
        folders.insert(folderOf(file.mTarget));
    }
    for (const auto& folder : folders) syncFolder(folder);
}

std::function<void()> PendingFiles::undo() const {
    std::vector<Undo> files;
    for (const auto& file : mFiles)
        files.push_back({file.mTarget, file.mTemporary, file.mBackup, file.mDevice, file.mInode});
    return [files = std::move(files), folders = mMadeFolders] {
        for (const auto& file : files) putBack(file);
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) rmdir(folder->c_str());
    };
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

void writePng(const fs::path& path, const cinder::Surface8u& surface) {
    PendingFile file(path);
    file.write(encodePng(surface));
    file.commit();
}

cinder::Surface8u readPng(const fs::path& path) {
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
