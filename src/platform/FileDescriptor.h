// One owner for a file descriptor: closed when its owner goes, moved but never copied.
#pragma once

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.fd_, -1));
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isValid() const { return fd_ >= 0; }
    explicit operator bool() const { return isValid(); }

    // Closes the descriptor held, if any, and takes fd.
    void reset(int fd = -1)
    {
        // close(2) is not retried on EINTR: on Linux the descriptor is gone either way.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int release() { return std::exchange(fd_, -1); }

    // A pipe whose ends close on exec; false with errno set when the system has none to give.
    static bool makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd);

private:
    int fd_ = -1;
};

inline bool FileDescriptor::makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

} // namespace platform
