// Claims on files with flock: created exclusively, locked, and checked to be still the file at their path.
#include "platform/FileClaim.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name still leads to the file open at fd.
bool stillAt(const QByteArray& name, int fd)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(name.constData(), &named) == 0 && sameFile(open, named);
}

// A regular file at name, opened for reading only, without following a link and without waiting
// on anything; invalid when something else is there or it cannot be opened.
FileDescriptor openRegular(const QByteArray& name)
{
    FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (fd && (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)))
        fd.reset();
    return fd;
}

int lockRetrying(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

ClaimState claimState(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ClaimState::Absent : ClaimState::Held;
    // Looked at before anything opens it: opening a device can do something of its own.
    if (!S_ISREG(info.st_mode))
        return ClaimState::Other;
    const FileDescriptor fd = openRegular(name);
    // What cannot be opened or locked cannot be told from a live one.
    if (!fd)
        return ClaimState::Held;
    return lockRetrying(fd.get(), LOCK_SH | LOCK_NB) == 0 ? ClaimState::Left : ClaimState::Held;
}

bool reclaim(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode))
        return false;
    const FileDescriptor fd = openRegular(name);
    if (!fd || lockRetrying(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // Locked, and still the file at the name: no one can claim it before it goes, since a claim
    // is only made by a lock on the file its creator made.
    if (!stillAt(name, fd.get()))
        return false;
    return ::unlink(name.constData()) == 0 || errno == ENOENT;
}

FileClaim FileClaim::create(const QString& path, int& error)
{
    const QByteArray name = QFile::encodeName(path);
    // Each turn either makes the file, finds it taken for good, or finds that someone took back
    // what this process had just made (between its creation and its lock): then again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        FileDescriptor fd(::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd) {
            error = errno;
            if (error == EEXIST && reclaim(path))
                continue;
            return {};
        }
        // Waits only for a look or a reclaim by another process, which take no time.
        if (lockRetrying(fd.get(), LOCK_EX) != 0) {
            // A file system without locks: the file is held as before, by being there.
            FileClaim claim;
            claim.fd_ = std::move(fd);
            claim.path_ = path;
            error = 0;
            return claim;
        }
        if (!stillAt(name, fd.get()))
            continue;
        FileClaim claim;
        claim.fd_ = std::move(fd);
        claim.path_ = path;
        error = 0;
        return claim;
    }
    error = EEXIST;
    return {};
}

FileDescriptor FileClaim::reopen() const
{
    const QByteArray name = QFile::encodeName(path_);
    FileDescriptor fd(::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat reopened {};
    struct stat held {};
    if (fd && (::fstat(fd.get(), &reopened) != 0 || ::fstat(fd_.get(), &held) != 0 || !sameFile(reopened, held))) {
        fd.reset();
        errno = ESTALE;
    }
    return fd;
}

void FileClaim::remove()
{
    if (fd_ && stillAt(QFile::encodeName(path_), fd_.get()))
        ::unlink(QFile::encodeName(path_).constData());
    release();
}

void FileClaim::release()
{
    fd_.reset();
    path_.clear();
}

} // namespace platform
