// Files a live process is at work on, told by a lock on them from files a process that died left behind.
#pragma once

#include "platform/FileDescriptor.h"

#include <QString>

namespace platform {

// What is at a path, as far as claims go.
enum class ClaimState {
    Absent, // nothing
    Held,   // a regular file a live process holds, or one whose holder cannot be told (no locks there)
    Left,   // a regular file no process holds: what a process that died (kill -9, a power cut) left
    Other,  // a folder, a link, a device, a pipe: never a claim, never removed
};

// Looks without changing anything. Any process, this one included, that holds a claim on the
// file makes it Held.
ClaimState claimState(const QString& path);

// Removes the file at path when it is Left, holding its lock while it checks and removes, so that
// a file claimed meanwhile is never removed. True when nothing is at path any more.
bool reclaim(const QString& path);

// A file created by this process and held, by an exclusive lock (flock) on it, for as long as the
// claim lives: other processes see it Held until the claim goes, or the process dies, whichever
// comes first. The lock is on the file itself, so it follows the file through a rename.
class FileClaim {
public:
    FileClaim() = default;
    FileClaim(FileClaim&&) noexcept = default;
    FileClaim& operator=(FileClaim&&) noexcept = default;
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;
    ~FileClaim() = default; // lets go; the file stays

    // Creates path, empty, exclusively, and holds it. A Left file at path is reclaimed first.
    // error: 0, EEXIST when a live process holds path or something that is not a claim is there,
    // or the errno of the creation.
    static FileClaim create(const QString& path, int& error);

    bool isHeld() const { return fd_.isValid(); }
    // Open for reading and writing, closed on exec.
    int descriptor() const { return fd_.get(); }
    const QString& path() const { return path_; }

    // The claimed file opened anew by its path for reading and writing, checked to be the same
    // file; invalid, with errno set, when it is not there any more. For writing it after another
    // process has: some FUSE drivers (FAT) keep a view of the file per open handle, which that
    // process's writes leave stale.
    FileDescriptor reopen() const;

    // Removes the file at path(), if it is still this claim's, then lets go.
    void remove();
    // Lets go; the file stays (a claim renamed to its final name, say).
    void release();

private:
    FileDescriptor fd_;
    QString path_;
};

} // namespace platform
