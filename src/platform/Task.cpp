// The child process on posix_spawn, pipe2, poll and a pidfd.
#include "platform/Task.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 ships this header without C++ linkage guards.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace platform {

namespace {

constexpr qsizetype kChunkSize = 64 * 1024;
constexpr int kFailedToStartStatus = 127;
// A process collected by someone else leaves no status to read; it must not count as a success.
constexpr int kUnknownStatus = 255;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int retryingPoll(pollfd* fds, nfds_t count, int timeoutMs)
{
    int rc;
    do {
        rc = ::poll(fds, count, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

} // namespace

Task::Task() = default;

Task::~Task()
{
    std::lock_guard lock(mutex_);
    if (launched_ && !reap()) {
        ::pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
        siginfo_t info{};
        while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED) < 0 && errno == EINTR) {
        }
        ended_ = true;
    }
    closeFd(pidfd_);
    closeFd(stdinWriteEnd_);
    for (Pipe& p : pipes_)
        closeFd(p.readEnd);
}

void Task::setReadHandler(Stream stream, ReadHandler handler)
{
    pipe(stream).handler = std::move(handler);
}

void Task::readInBackground(Stream stream)
{
    pipe(stream).wanted = true;
}

bool Task::isReadingInBackground(Stream stream) const
{
    return pipe(stream).wanted;
}

bool Task::launch()
{
    std::lock_guard lock(mutex_);
    if (launched_)
        return false;
    launched_ = true;
    owner_ = std::this_thread::get_id();

    auto fail = [this](int error) {
        launchError_ = error;
        ended_ = true;
        status_ = kFailedToStartStatus;
        reason_ = TerminationReason::Exit;
        closeFd(stdinWriteEnd_);
        for (Pipe& p : pipes_) {
            closeFd(p.readEnd);
            p.wanted = false;
        }
        return false;
    };

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    auto closeChildEnds = [&] {
        closeFd(input[0]);
        closeFd(output[1]);
        closeFd(error[1]);
    };
    if (::pipe2(input, O_CLOEXEC) < 0 || ::pipe2(output, O_CLOEXEC) < 0 || ::pipe2(error, O_CLOEXEC) < 0) {
        const int e = errno;
        closeChildEnds();
        closeFd(input[1]);
        closeFd(output[0]);
        closeFd(error[0]);
        return fail(e);
    }
    stdinWriteEnd_ = input[1];
    pipe(Stream::Output).readEnd = output[0];
    pipe(Stream::Error).readEnd = error[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    // A worker thread, or a front end that blocks or ignores signals for itself, must not hand
    // that on: the encoder has to die of SIGTERM and of a closed pipe like any program.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const QByteArray path = QFile::encodeName(launchPath_);
    std::vector<QByteArray> encoded;
    encoded.reserve(static_cast<size_t>(arguments_.size()) + 1);
    encoded.push_back(path);
    for (const QString& argument : arguments_)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeChildEnds();
    if (spawnError != 0)
        return fail(spawnError);

    // The child is ours until collected, so its pid cannot be reused before this call.
    const int pidfd = ::pidfd_open(pid, 0);
    if (pidfd < 0) {
        const int e = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return fail(e);
    }
    pid_ = pid;
    pidfd_ = pidfd;
    for (Pipe& p : pipes_)
        ::fcntl(p.readEnd, F_SETFL, ::fcntl(p.readEnd, F_GETFL) | O_NONBLOCK);
    return true;
}

int Task::launchError() const
{
    std::lock_guard lock(mutex_);
    return launchError_;
}

bool Task::reap() const
{
    if (ended_ || !launched_)
        return ended_;
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ended_ = true;
        status_ = kUnknownStatus;
        reason_ = TerminationReason::Exit;
        return true;
    }
    if (info.si_pid == 0)
        return false;
    ended_ = true;
    status_ = info.si_status;
    reason_ = info.si_code == CLD_EXITED ? TerminationReason::Exit : TerminationReason::UncaughtSignal;
    return true;
}

bool Task::hasEnded() const
{
    std::lock_guard lock(mutex_);
    return reap();
}

bool Task::isRunning() const
{
    std::lock_guard lock(mutex_);
    return launched_ && !reap();
}

int Task::terminationStatus() const
{
    std::lock_guard lock(mutex_);
    reap();
    return status_;
}

Task::TerminationReason Task::terminationReason() const
{
    std::lock_guard lock(mutex_);
    reap();
    return reason_;
}

pid_t Task::processIdentifier() const
{
    std::lock_guard lock(mutex_);
    return pid_;
}

void Task::signal(int signalNumber)
{
    // Under the lock nobody can collect the process meanwhile, and the pidfd names this process
    // alone even if something else in the program collected it.
    std::lock_guard lock(mutex_);
    if (!launched_ || reap())
        return;
    ::pidfd_send_signal(pidfd_, signalNumber, nullptr, 0);
}

void Task::terminate()
{
    signal(SIGTERM);
}

void Task::kill()
{
    signal(SIGKILL);
}

void Task::waitUntilExit()
{
    {
        std::lock_guard lock(mutex_);
        if (!launched_)
            return;
    }
    if (std::this_thread::get_id() != owner_) {
        while (!waitUntilExit(std::chrono::hours(1))) {
        }
        return;
    }
    deliverLoop();
    deliverBuffered();
}

bool Task::waitUntilExit(std::chrono::milliseconds timeout)
{
    int pidfd;
    {
        std::lock_guard lock(mutex_);
        if (!launched_ || reap())
            return true;
        pidfd = pidfd_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return hasEnded();
        // The pidfd turns readable when the process ends, and stays so once it is collected.
        pollfd fd{pidfd, POLLIN, 0};
        retryingPoll(&fd, 1, static_cast<int>(std::min<qint64>(left.count(), 1000)));
        if (hasEnded())
            return true;
    }
}

void Task::deliverLoop()
{
    while (!hasEnded()) {
        pollfd fds[3];
        Pipe* polled[3] = {nullptr, nullptr, nullptr};
        nfds_t count = 0;
        fds[count++] = {pidfd_, POLLIN, 0};
        for (Pipe& p : pipes_) {
            // At end of stream a pipe reads as ready for ever; a handler that asks again while
            // the process runs gets its next empty chunk once the process has ended.
            if (p.wanted && !p.endOfStream && p.readEnd >= 0) {
                polled[count] = &p;
                fds[count++] = {p.readEnd, POLLIN, 0};
            }
        }
        if (retryingPoll(fds, count, -1) < 0)
            continue;
        if (fds[0].revents != 0)
            continue;
        for (nfds_t i = 1; i < count; ++i) {
            if (fds[i].revents != 0)
                deliverOne(*polled[i], kChunkSize);
        }
    }
}

void Task::deliverBuffered()
{
    // Only what the process itself left behind is delivered: a grandchild may keep the pipe open
    // and go on writing, so neither end of stream nor an empty pipe is waited for.
    std::array<qsizetype, 2> left{0, 0};
    for (size_t i = 0; i < pipes_.size(); ++i) {
        int buffered = 0;
        if (pipes_[i].readEnd >= 0 && ::ioctl(pipes_[i].readEnd, FIONREAD, &buffered) == 0)
            left[i] = buffered;
    }
    bool delivered = true;
    while (delivered) {
        delivered = false;
        for (size_t i = 0; i < pipes_.size(); ++i) {
            Pipe& p = pipes_[i];
            if (!p.wanted)
                continue;
            if (p.endOfStream) {
                // Asked again at end of stream while the process ran: one last empty chunk, and
                // no more, whatever the handler asks.
                p.wanted = false;
                if (p.handler)
                    p.handler(QByteArray());
                p.wanted = false;
                delivered = true;
            } else if (left[i] > 0) {
                const qsizetype read = deliverOne(p, left[i]);
                if (read > 0) {
                    left[i] -= read;
                    delivered = true;
                }
            }
        }
    }
    for (Pipe& p : pipes_)
        p.wanted = false;
}

qsizetype Task::deliverOne(Pipe& p, qsizetype limit)
{
    p.wanted = false;
    QByteArray chunk(std::min(limit, kChunkSize), Qt::Uninitialized);
    ssize_t n;
    do {
        n = ::read(p.readEnd, chunk.data(), static_cast<size_t>(chunk.size()));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        p.wanted = true;
        return -1;
    }
    if (n <= 0) {
        p.endOfStream = true;
        chunk.clear();
        n = 0;
    } else {
        chunk.truncate(n);
    }
    if (p.handler)
        p.handler(chunk);
    return n;
}

} // namespace platform
