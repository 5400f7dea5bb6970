// The child process on clone (sharing our memory until it execs, so nothing is copied), pipe2, poll and a pidfd.
#include "platform/Task.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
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

int retryingPoll(pollfd* fds, nfds_t count, int timeoutMs)
{
    int rc;
    do {
        rc = ::poll(fds, count, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// Everything the child needs, made before it starts. The child shares this process's memory and
// runs beside its other threads until it execs, so it makes system calls only: nothing there may
// allocate, take a lock or touch the library's state.
struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    pid_t parent;
    int input; // each above 2, so that moving one onto 0, 1 or 2 cannot close another
    int output;
    int error;
    // The errno of a start that failed, written by the child; read once it has exec'd or ended.
    volatile int startError;
};

// The kernel's sigaction, which the raw call takes: one word of signal mask.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// The child runs on a stack of its own until it execs, making bare system calls, so that no
// wrapper a sanitizer intercepts (and may take a lock in) runs there. errno is the launching
// thread's, which the kernel holds still meanwhile.
#define LARKWAVE_CHILD_CODE __attribute__((no_sanitize("address", "undefined"), noinline))

LARKWAVE_CHILD_CODE int failChild(ChildSetup& setup)
{
    setup.startError = errno != 0 ? errno : ESRCH;
    ::syscall(SYS_exit_group, kFailedToStartStatus);
    return kFailedToStartStatus;
}

LARKWAVE_CHILD_CODE int runChild(void* argument)
{
    ChildSetup& setup = *static_cast<ChildSetup*>(argument);
    // Our own handlers (the signal watcher's) must not run in the child, which would run them on
    // our memory; every signal back to its default, the ignored ones too, so that SIGPIPE and
    // SIGTERM end the program. Every signal stays blocked until then.
    const KernelSigaction defaultAction{SIG_DFL, 0, nullptr, 0};
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::syscall(SYS_rt_sigaction, signal, &defaultAction, nullptr, sizeof defaultAction.mask);
    }
    ::syscall(SYS_setpgid, 0, 0);
    // A parent that died before this call would never send the signal; the parent id then
    // already names someone else.
    errno = 0;
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) != 0 || ::syscall(SYS_getppid) != setup.parent)
        return failChild(setup);
    if (::syscall(SYS_dup3, setup.input, STDIN_FILENO, 0) < 0 || ::syscall(SYS_dup3, setup.output, STDOUT_FILENO, 0) < 0
        || ::syscall(SYS_dup3, setup.error, STDERR_FILENO, 0) < 0)
        return failChild(setup);
    // Whatever else is open, ours or inherited without close-on-exec (a build tool's jobserver
    // pipe), stays with us: the program gets its three streams and nothing more. A kernel without
    // the call still closes ours, which all close on exec.
    ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0);
    const unsigned long none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::syscall(SYS_execve, setup.path, setup.argv, setup.envp);
    return failChild(setup);
}

// The child's stack, with a page below it that faults rather than let it grow into a neighbour.
class ChildStack {
public:
    ChildStack()
    {
        void* at = ::mmap(nullptr, kGuard + kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (at == MAP_FAILED)
            return;
        base_ = static_cast<char*>(at);
        ::mprotect(base_, kGuard, PROT_NONE);
    }
    ~ChildStack()
    {
        if (base_)
            ::munmap(base_, kGuard + kSize);
    }
    ChildStack(const ChildStack&) = delete;
    ChildStack& operator=(const ChildStack&) = delete;
    // The stack grows down from here; null when none could be had.
    void* top() const { return base_ ? base_ + kGuard + kSize : nullptr; }

private:
    static constexpr size_t kGuard = 4096;
    static constexpr size_t kSize = 64 * 1024;
    char* base_ = nullptr;
};

// Makes sure fd is above 2, moving it when it is not.
bool aboveStandardStreams(FileDescriptor& fd)
{
    if (fd.get() > STDERR_FILENO)
        return true;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        return false;
    fd.reset(moved);
    return true;
}

} // namespace

Task::Task() = default;

Task::~Task()
{
    std::lock_guard lock(mutex_);
    if (launched_ && !reap()) {
        ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
        siginfo_t info{};
        while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) < 0 && errno == EINTR) {
        }
        ended_ = true;
    }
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
        stdinWriteEnd_.reset();
        for (Pipe& p : pipes_) {
            p.readEnd.reset();
            p.wanted = false;
        }
        return false;
    };

    FileDescriptor inputRead, outputRead, outputWrite, errorRead, errorWrite;
    if (!FileDescriptor::makePipe(inputRead, stdinWriteEnd_) || !FileDescriptor::makePipe(outputRead, outputWrite)
        || !FileDescriptor::makePipe(errorRead, errorWrite) || !aboveStandardStreams(inputRead)
        || !aboveStandardStreams(outputWrite) || !aboveStandardStreams(errorWrite))
        return fail(errno);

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

    const ChildStack stack;
    if (!stack.top())
        return fail(errno);
    ChildSetup setup{path.constData(), argv.data(),      environ,          ::getpid(),
                     inputRead.get(),  outputWrite.get(), errorWrite.get(), 0};
    // The child shares our memory until it execs, as vfork's does, and this thread is held until
    // then: nothing is copied, however large this process and however many its threads. The pidfd
    // comes with it, so no other collector can ever make the id name someone else.
    // No handler of ours may run in the child before it has reset them: every signal is blocked
    // across the start, and the child clears its mask just before exec.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int pidfdNumber = -1;
    const pid_t pid
        = ::clone(runChild, stack.top(), CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &setup, &pidfdNumber);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        return fail(cloneError);
    FileDescriptor pidfd(pidfdNumber);

    inputRead.reset();
    outputWrite.reset();
    errorWrite.reset();
    if (const int childError = setup.startError; childError != 0) {
        siginfo_t info{};
        while (::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED) < 0 && errno == EINTR) {
        }
        return fail(childError);
    }
    pid_ = pid;
    pidfd_ = std::move(pidfd);
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    pipe(Stream::Output).readEnd = std::move(outputRead);
    pipe(Stream::Error).readEnd = std::move(errorRead);
    for (Pipe& p : pipes_)
        ::fcntl(p.readEnd.get(), F_SETFL, ::fcntl(p.readEnd.get(), F_GETFL) | O_NONBLOCK);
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
        rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG);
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
    ::pidfd_send_signal(pidfd_.get(), signalNumber, nullptr, 0);
}

void Task::terminate()
{
    std::lock_guard lock(mutex_);
    if (!launched_ || reap())
        return;
    sendTerminateLocked();
}

void Task::sendTerminateLocked()
{
    ::pidfd_send_signal(pidfd_.get(), SIGTERM, nullptr, 0);
    // A process held by a pause would keep the SIGTERM pending for as long as the pause lasts.
    if (suspended_) {
        signalGroupLocked(SIGCONT);
        suspended_ = false;
    }
}

void Task::signalGroupLocked(int signalNumber)
{
    // Not yet collected, the process keeps its id, which is its group's while it leads it.
    if (::getpgid(pid_) == pid_ && ::killpg(pid_, signalNumber) == 0)
        return;
    ::pidfd_send_signal(pidfd_.get(), signalNumber, nullptr, 0);
}

void Task::suspend()
{
    std::lock_guard lock(mutex_);
    if (!launched_ || reap() || suspended_)
        return;
    signalGroupLocked(SIGSTOP);
    suspended_ = true;
}

void Task::resume()
{
    std::lock_guard lock(mutex_);
    if (!launched_ || reap() || !suspended_)
        return;
    signalGroupLocked(SIGCONT);
    suspended_ = false;
}

void Task::kill()
{
    signal(SIGKILL);
}

void Task::terminate(std::chrono::milliseconds grace)
{
    std::lock_guard lock(mutex_);
    if (!launched_ || reap())
        return;
    sendTerminateLocked();
    const auto at = std::chrono::steady_clock::now() + grace;
    if (!killAt_ || at < *killAt_)
        killAt_ = at;
    if (wake_) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    } else {
        // Without a way to wake the waiting thread the grace cannot be kept; better at once than never.
        ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
    }
}

int Task::killTimeout()
{
    std::lock_guard lock(mutex_);
    if (!killAt_)
        return -1;
    const auto now = std::chrono::steady_clock::now();
    if (now >= *killAt_) {
        killAt_.reset();
        if (!reap())
            ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
        return -1;
    }
    // Rounded up, so the poll never wakes just before the moment and spins.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*killAt_ - now).count());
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
        pidfd = pidfd_.get();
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

bool Task::waitUntilExit(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop)
{
    {
        std::lock_guard lock(mutex_);
        if (!launched_)
            return true;
    }
    if (std::this_thread::get_id() != owner_)
        return waitUntilExit(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!deliverLoop(deadline, stop))
        return false;
    deliverBuffered();
    return true;
}

bool Task::deliverLoop(std::optional<std::chrono::steady_clock::time_point> deadline, const std::atomic<bool>* stop)
{
    // Woken this often to look at the stop flag, which nothing else can signal.
    constexpr int kStopCheckMs = 50;
    while (!hasEnded()) {
        if (stop && stop->load())
            return false;
        int timeoutMs = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            timeoutMs = static_cast<int>(std::min<qint64>(left.count(), 1000));
        }
        if (stop)
            timeoutMs = timeoutMs < 0 ? kStopCheckMs : std::min(timeoutMs, kStopCheckMs);
        // A terminate() with a grace wakes this wait, which keeps the grace's deadline.
        if (const int kill = killTimeout(); kill >= 0)
            timeoutMs = timeoutMs < 0 ? kill : std::min(timeoutMs, kill);
        pollfd fds[4];
        Pipe* polled[4] = {nullptr, nullptr, nullptr, nullptr};
        nfds_t count = 0;
        fds[count++] = {pidfd_.get(), POLLIN, 0};
        fds[count++] = {wake_ ? wake_.get() : -1, POLLIN, 0};
        for (Pipe& p : pipes_) {
            // At end of stream a pipe reads as ready for ever; a handler that asks again while
            // the process runs gets its next empty chunk once the process has ended.
            if (p.wanted && !p.endOfStream && p.readEnd) {
                polled[count] = &p;
                fds[count++] = {p.readEnd.get(), POLLIN, 0};
            }
        }
        if (retryingPoll(fds, count, timeoutMs) <= 0)
            continue;
        if (fds[1].revents != 0) {
            uint64_t wakes = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_.get(), &wakes, sizeof wakes);
        }
        if (fds[0].revents != 0)
            continue;
        for (nfds_t i = 2; i < count; ++i) {
            if (fds[i].revents != 0)
                deliverOne(*polled[i], kChunkSize);
        }
    }
    return true;
}

void Task::deliverBuffered()
{
    // Only what the process itself left behind is delivered: a grandchild may keep the pipe open
    // and go on writing, so neither end of stream nor an empty pipe is waited for.
    std::array<qsizetype, 2> left{0, 0};
    for (size_t i = 0; i < pipes_.size(); ++i) {
        int buffered = 0;
        if (pipes_[i].readEnd && ::ioctl(pipes_[i].readEnd.get(), FIONREAD, &buffered) == 0)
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
        n = ::read(p.readEnd.get(), chunk.data(), static_cast<size_t>(chunk.size()));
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

ToolOutput runToEnd(const QString& program, const QStringList& arguments, const ToolLimits& limits)
{
    Task task;
    task.setLaunchPath(program);
    task.setArguments(arguments);
    ToolOutput result;
    task.setReadHandler(Task::Stream::Output, [&](const QByteArray& chunk) {
        result.output += chunk;
        if (!chunk.isEmpty())
            task.readInBackground(Task::Stream::Output);
    });
    task.setReadHandler(Task::Stream::Error, [&](const QByteArray& chunk) {
        if (!chunk.isEmpty())
            task.readInBackground(Task::Stream::Error);
    });
    task.readInBackground(Task::Stream::Output);
    task.readInBackground(Task::Stream::Error);
    if (!task.launch())
        return {};
    const auto deadline = limits.timeout.count() > 0 ? std::chrono::steady_clock::now() + limits.timeout
                                                     : std::chrono::steady_clock::time_point::max();
    if (limits.timeout.count() <= 0 && !limits.stop) {
        task.waitUntilExit();
    } else if (!task.waitUntilExit(deadline, limits.stop)) {
        // What it wrote so far is no report: a tool cut off mid-way says nothing reliable.
        result.stopped = limits.stop && limits.stop->load();
        result.timedOut = !result.stopped;
        task.kill();
        task.waitUntilExit();
        result.output.clear();
        return result;
    }
    result.succeeded = task.terminationReason() == Task::TerminationReason::Exit && task.terminationStatus() == 0;
    return result;
}

} // namespace platform
