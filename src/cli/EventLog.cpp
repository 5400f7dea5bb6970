// Event files: opened under a lock that a second run of the same record waits for, and a report that tells two.
#include "cli/EventLog.h"

#include "platform/Folders.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cli {

std::unique_ptr<EventLog> EventLog::open(const QString& path, QString* error)
{
    const auto failed = [error](int code) {
        if (error)
            *error = QString::fromUtf8(std::strerror(code));
        return nullptr;
    };
    platform::createFolder(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return failed(errno);
    int locked = 0;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // A file system that cannot lock still takes the events; two runs at once would then mix them.
    if ((locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP) || ::ftruncate(fd, 0) != 0) {
        const int code = errno;
        ::close(fd);
        return failed(code);
    }
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) {
        const int code = errno;
        ::close(fd);
        return failed(code);
    }
    return std::unique_ptr<EventLog>(new EventLog(file));
}

EventLog::EventLog(std::FILE* file) : file_(file), report_(file)
{
    report_.noteErrorsOf(file);
}

EventLog::~EventLog()
{
    // Closing lets go of the lock.
    std::fclose(file_);
}

void TeeReport::adding(qsizetype done, qsizetype total)
{
    first_.adding(done, total);
    second_.adding(done, total);
}

void TeeReport::added(int row, const FileEntry& entry)
{
    first_.added(row, entry);
    second_.added(row, entry);
}

void TeeReport::notAdded(const intake::NotAddedFile& file)
{
    first_.notAdded(file);
    second_.notAdded(file);
}

void TeeReport::skipped(const QString& folder, int count)
{
    first_.skipped(folder, count);
    second_.skipped(folder, count);
}

void TeeReport::refused(const QString& reason)
{
    first_.refused(reason);
    second_.refused(reason);
}

void TeeReport::runStarted(int rows, const QString& outputDir)
{
    first_.runStarted(rows, outputDir);
    second_.runStarted(rows, outputDir);
}

void TeeReport::statusChanged(int row, const FileEntry& entry, const RowStatus& status)
{
    first_.statusChanged(row, entry, status);
    second_.statusChanged(row, entry, status);
}

void TeeReport::removed(const QString& path)
{
    first_.removed(path);
    second_.removed(path);
}

void TeeReport::stopping(int signal)
{
    first_.stopping(signal);
    second_.stopping(signal);
}

void TeeReport::paused()
{
    first_.paused();
    second_.paused();
}

void TeeReport::resumed()
{
    first_.resumed();
    second_.resumed();
}

void TeeReport::finished(const encoding::RunSummary& summary, const QList<RowResult>& rows, const QString& outputDir)
{
    first_.finished(summary, rows, outputDir);
    second_.finished(summary, rows, outputDir);
}

void TeeReport::abandoned()
{
    // The event file needs no word: what it lacks, a finished event, says the run was cut short.
    first_.abandoned();
}

} // namespace cli
