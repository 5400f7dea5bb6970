// A child process with three pipes, one-shot background reads and race-free signalling.
#pragma once

#include "platform/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

// The program is started directly from an argument vector, never through a shell, in a process
// group of its own (so a Ctrl-C in the terminal reaches us, not it), with an empty signal mask and
// default handling of every signal whatever this process has set up, and with its three standard
// streams alone open. Starting it copies nothing of this process (the child shares its memory
// until it execs), so it costs the same from a process of any size and with any number of threads.
//
// The kernel kills it (SIGKILL) when the thread that launched it ends, and so when this process
// ends in any way, a crash or a kill -9 included: a program of ours never outlives us. So the
// launching thread must live until the process has ended; waitUntilExit() there sees to that.
//
// Standard input is a pipe that is kept open and never written. Standard output and standard
// error are read in the background: each readInBackground() asks for one chunk; the chunk goes to
// the stream's handler, which asks again if it wants more. Chunks are delivered only inside
// waitUntilExit() on the thread that launched the task, one at a time. An empty chunk means end of
// stream.
//
// isRunning(), terminate(), kill() and the waits may be called from any thread. The process is
// signalled through a pidfd, so a process id the system has handed to someone else is never hit.
class Task {
public:
    enum class Stream { Output = 0, Error = 1 };
    enum class TerminationReason { Exit, UncaughtSignal };
    using ReadHandler = std::function<void(const QByteArray& chunk)>;

    Task();
    // A process still running is killed and collected: a Task outlives nothing it started.
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    void setLaunchPath(const QString& path) { launchPath_ = path; }
    QString launchPath() const { return launchPath_; }
    // The arguments that follow the program's name.
    void setArguments(const QStringList& arguments) { arguments_ = arguments; }
    QStringList arguments() const { return arguments_; }

    void setReadHandler(Stream stream, ReadHandler handler);
    // Asks for the next chunk of the stream; may be called before launch and from inside a handler.
    void readInBackground(Stream stream);
    // Whether a chunk has been asked for and not yet delivered.
    bool isReadingInBackground(Stream stream) const;

    // Starts the program once. False when it could not be started (missing, not executable, out
    // of resources); the task then counts as ended with status 127, and no chunk ever comes.
    bool launch();
    // The errno of a failed launch, 0 otherwise.
    int launchError() const;

    bool isRunning() const;
    pid_t processIdentifier() const;

    // SIGTERM and SIGKILL; nothing happens once the process has ended or before it has started.
    void terminate();
    void kill();
    // SIGTERM now, and SIGKILL once grace has passed with the process still running, sent by the
    // launching thread from inside its waitUntilExit(): the caller never waits for the grace.
    void terminate(std::chrono::milliseconds grace);

    // SIGSTOP and SIGCONT to the process's group (the program and whatever it started) for a
    // pause; nothing happens once it has ended or before it has started. A suspended process is
    // let go on by terminate(), so that it heeds the SIGTERM within its grace.
    void suspend();
    void resume();

    // Returns once the process has ended. On the thread that launched the task this is where the
    // chunks are delivered; after the end is seen, what is already buffered is delivered without
    // waiting for end of stream (a grandchild may hold the pipes open), and then no chunk follows.
    // On any other thread it only waits. Returns at once when the task was never launched.
    void waitUntilExit();
    // As waitUntilExit() on a thread other than the launching one, giving up after timeout;
    // true when the process has ended.
    bool waitUntilExit(std::chrono::milliseconds timeout);
    // As waitUntilExit() on the launching thread, chunks delivered, but giving up at deadline or
    // soon after *stop turns true (when stop is given); true when the process has ended. A
    // process given up on is still running: kill it and wait.
    bool waitUntilExit(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop);

    // The exit status, or the signal's number for a process ended by a signal. Meaningful once
    // the process has ended.
    int terminationStatus() const;
    TerminationReason terminationReason() const;

private:
    // Signals the process's group with the lock held and the process not yet collected, so that
    // its id, the group's, is still its own; the process alone when it has no group of its own.
    void signalGroupLocked(int signalNumber);
    // SIGTERM to the process, and a paused one let go on so that it heeds it; under mutex_.
    void sendTerminateLocked();

    // Used by the launching thread only, apart from the descriptor's closing.
    struct Pipe {
        FileDescriptor readEnd;
        bool wanted = false; // a chunk has been asked for
        bool endOfStream = false;
        ReadHandler handler;
    };

    // Collects the exit status if the process has ended; true once it has. Never blocks.
    bool reap() const;
    bool hasEnded() const;
    void signal(int signalNumber);
    // The poll timeout that keeps a pending kill's deadline, -1 for none; sends the kill when due.
    int killTimeout();
    // False when it gave up, at deadline or on *stop, before the process ended.
    bool deliverLoop(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                     const std::atomic<bool>* stop = nullptr);
    void deliverBuffered();
    // Reads one chunk of at most limit bytes and hands it over (empty at end of stream); returns
    // its size, or -1 when nothing was there and the request stands.
    qsizetype deliverOne(Pipe& pipe, qsizetype limit);
    Pipe& pipe(Stream stream) { return pipes_[static_cast<int>(stream)]; }
    const Pipe& pipe(Stream stream) const { return pipes_[static_cast<int>(stream)]; }

    QString launchPath_;
    QStringList arguments_;
    std::array<Pipe, 2> pipes_;
    FileDescriptor stdinWriteEnd_;
    std::thread::id owner_;

    // Guards everything below: the one collection of the exit status, shared by every waiter.
    mutable std::mutex mutex_;
    bool launched_ = false;
    mutable bool ended_ = false;
    bool suspended_ = false;
    // When the launching thread's wait is to kill the process; woken through wake_ when set.
    std::optional<std::chrono::steady_clock::time_point> killAt_;
    FileDescriptor wake_;
    pid_t pid_ = -1;
    FileDescriptor pidfd_;
    int launchError_ = 0;
    mutable int status_ = 0;
    mutable TerminationReason reason_ = TerminationReason::Exit;
};

// What a program run to its end wrote to its standard output, and whether it exited with status 0.
struct ToolOutput {
    QByteArray output;
    bool succeeded = false;
    // It was killed for running past its time limit, or because it was no longer wanted.
    bool timedOut = false;
    bool stopped = false;
};

// How long a tool may run, and what else ends it early.
struct ToolLimits {
    // None when zero or less.
    std::chrono::milliseconds timeout{0};
    // Checked every few tens of milliseconds while the tool runs; may be null.
    const std::atomic<bool>* stop = nullptr;
};

// Runs program with arguments on the calling thread until it ends, reading its standard output
// whole and draining its messages, so a full pipe never stops it. A program that cannot be
// started wrote nothing and did not succeed. One that runs past the limits is killed: a file that
// blocks (a pipe, a stalled network share) must not hold anyone for ever.
ToolOutput runToEnd(const QString& program, const QStringList& arguments, const ToolLimits& limits = {});

} // namespace platform
