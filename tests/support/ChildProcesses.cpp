// Child processes read from /proc.
#include "support/ChildProcesses.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <unistd.h>

namespace test {

namespace {

// The state letter and the parent of a process, from /proc/<pid>/stat; the command name in
// parentheses may itself hold blanks and parentheses, so the fields are read after the last ")".
bool readStat(pid_t pid, char& state, pid_t& parent)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    // Fails when the process is gone, which can happen between listing /proc and reading it;
    // callers take that as no such process.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    // Skips the ")" and the blank after it. For "12 (a b) S 7 1" the fields become "S", "7", "1":
    // first the state, then the parent.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return false;
    state = fields[0].at(0);
    parent = static_cast<pid_t>(fields[1].toLong());
    return true;
}

} // namespace

QList<pid_t> childProcesses()
{
    return childrenOf(::getpid());
}

QList<pid_t> childrenOf(pid_t self)
{
    QList<pid_t> children;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // /proc also holds folders that are no process, such as "sys"; only names that are whole
        // numbers are looked up.
        bool isNumber = false;
        const pid_t pid = static_cast<pid_t>(name.toLong(&isNumber));
        char state = 0;
        pid_t parent = 0;
        if (isNumber && readStat(pid, state, parent) && parent == self)
            children.append(pid);
    }
    return children;
}

bool isProcessAlive(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    // A missing process and a zombie both give false, so a process that has ended but is
    // uncollected counts as dead here, though childProcesses() still lists it.
    return readStat(pid, state, parent) && state != 'Z';
}

bool isProcessStopped(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    return readStat(pid, state, parent) && state == 'T';
}

void killStray(pid_t pid)
{
    // kill() with zero or a negative number reaches whole process groups, and -1 nearly everything
    // the user runs, so only a real pid gets through.
    if (pid > 0 && isProcessAlive(pid))
        ::kill(pid, SIGKILL);
}

bool waitsToOpenAPipe(pid_t pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    // Threads sleep independently, so all of the process's threads are looked at; one waiting is
    // enough.
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks + QLatin1Char('/') + task + QStringLiteral("/wchan"));
        // wait_for_partner is the Linux kernel function in which opening a FIFO sleeps until its
        // other end is opened; wchan names the function a thread sleeps in.
        if (wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("wait_for_partner"))
            return true;
    }
    return false;
}

} // namespace test
