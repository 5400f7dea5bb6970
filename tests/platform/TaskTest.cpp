// The child process: argument vector, pipes, one-shot reads, exit status, signals from any thread.
#include "support/ChildProcesses.h"
#include "platform/Task.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::Task;
using Stream = platform::Task::Stream;
using Reason = platform::Task::TerminationReason;

class TaskTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    QString input = env.writeFile(env.root() + "/in.wav");
    QString output = env.root() + "/out.mp3";

    // A task running the scripted encoder with the given actions.
    std::unique_ptr<Task> fake(const QString& script)
    {
        // The script travels in the environment, so the argument list stays the plain one an
        // encoder would get.
        env.set("FAKE_FFMPEG_SCRIPT", script);
        auto task = std::make_unique<Task>();
        task->setLaunchPath(test::fakeToolPath("ffmpeg"));
        task->setArguments({"-i", input, "-y", output});
        return task;
    }

    // Runs after the test body's own tasks are destroyed, so a child still listed here was not
    // collected by its Task; zombies count as well.
    void TearDown() override
    {
        EXPECT_THAT(test::childProcesses(), ::testing::IsEmpty()) << "a child process outlived its test";
    }
};

// Collects every chunk, asking for the next one as the encoder's handlers do while text comes.
struct Collector {
    Task& task;
    Stream stream;
    QList<QByteArray> chunks;
    std::thread::id thread;

    // The handler captures this, so a Collector must stay at its address for as long as the task
    // can deliver. The tests that use one wait for the exit before it goes out of scope.
    Collector(Task& t, Stream s) : task(t), stream(s)
    {
        task.setReadHandler(stream, [this](const QByteArray& chunk) {
            chunks.append(chunk);
            thread = std::this_thread::get_id();
            // An empty chunk marks the end of the stream. Asking again after it would only bring
            // one more empty chunk once the process has ended.
            if (!chunk.isEmpty())
                task.readInBackground(stream);
        });
        task.readInBackground(stream);
    }
    QByteArray joined() const { return chunks.join(); }
};

TEST_F(TaskTest, ArgumentsReachTheProgramWholeAndUninterpreted)
{
    const QString argv = env.root() + "/argv";
    env.set("FAKE_FFMPEG_ARGV", argv);
    // Each odd entry would change if a shell read it: the blank would split, the quotes would
    // vanish, "*" would expand, and the touch would leave a file named "ran" behind.
    const QStringList arguments{"-i", input, "a b", "'quoted'", "$(touch " + env.root() + "/ran)", "*", ";", "Ünï", "-y",
                                output};
    auto task = fake("exit 0");
    task->setArguments(arguments);
    ASSERT_TRUE(task->launch());
    task->waitUntilExit();

    QFile file(argv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The fake records one argument a line and then a blank line, so the expected text is the
    // joined list plus two newlines: one ends the last argument, the other is the blank line.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), arguments.join('\n') + "\n\n");
    EXPECT_FALSE(QFileInfo::exists(env.root() + "/ran")) << "no shell saw the arguments";
}

TEST_F(TaskTest, StandardInputStaysOpenAndEmpty)
{
    const QString record = env.root() + "/stdin";
    env.set("FAKE_FFMPEG_STDIN", record);
    auto task = fake("stdin");
    ASSERT_TRUE(task->launch());
    task->waitUntilExit();
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "open-empty\n");
}

TEST_F(TaskTest, ExitStatusAndSignalAreReported)
{
    struct Case {
        const char* script;
        Reason reason;
        int status;
    };
    const Case cases[] = {
        {"exit 0", Reason::Exit, 0},
        {"exit 3", Reason::Exit, 3},
        {"write", Reason::Exit, 0},
        {"crash SEGV", Reason::UncaughtSignal, SIGSEGV},
        {"crash KILL", Reason::UncaughtSignal, SIGKILL},
    };
    // The status is the exit code after Exit and the signal number after UncaughtSignal. Both
    // fields are checked because the numbers overlap: a 9 alone could be SIGKILL or an exit with
    // 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto task = fake(c.script);
        EXPECT_FALSE(task->isRunning()) << "not before launch";
        ASSERT_TRUE(task->launch());
        EXPECT_GT(task->processIdentifier(), 0);
        task->waitUntilExit();
        EXPECT_FALSE(task->isRunning());
        EXPECT_EQ(task->terminationReason(), c.reason);
        EXPECT_EQ(task->terminationStatus(), c.status);
    }
}

TEST_F(TaskTest, AProgramThatCannotBeStartedIsReportedAndCountsAsEnded)
{
    const QString notExecutable = env.writeFile(env.root() + "/not-executable", "#!/bin/sh\nexit 0\n");
    // Executing a missing name gives ENOENT, while a file without execute permission and a folder
    // both give EACCES.
    const std::pair<QString, int> cases[] = {
        {env.root() + "/missing", ENOENT},
        {notExecutable, EACCES},
        {env.root(), EACCES},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path.toStdString());
        Task task;
        task.setLaunchPath(path);
        bool delivered = false;
        task.setReadHandler(Stream::Error, [&](const QByteArray&) { delivered = true; });
        // A request made before launch is still pending when the launch fails; it must not be
        // answered, not even with an empty chunk.
        task.readInBackground(Stream::Error);
        EXPECT_FALSE(task.launch());
        EXPECT_EQ(task.launchError(), error);
        EXPECT_FALSE(task.isRunning());
        // Neither wait may block, since no process exists whose end could wake it; the timed one
        // reports the end even with no time allowed.
        task.waitUntilExit();
        EXPECT_TRUE(task.waitUntilExit(std::chrono::milliseconds(0)));
        // A caller that looks only at the status must not take a failed launch for a success.
        EXPECT_NE(task.terminationStatus(), 0);
        EXPECT_FALSE(delivered);
        // With no process behind the task these have no target, and must simply return.
        task.terminate();
        task.kill();
    }
}

TEST_F(TaskTest, ChunksComeOneRequestAtATimeOnTheLaunchingThreadAndBufferedOnesBeforeTheWaitEnds)
{
    // Each report is one write ending in "\r", as ffmpeg's are; the last ones are still in the
    // pipe when the exit is seen.
    auto task = fake("err size= 1kB time=00:00:01.00 x\\r\nsleep 0.05\nout ignored\\n\n"
                     "err size= 2kB time=00:00:02.00 x\\r\nerr size= 3kB time=00:00:03.00 x\\r\nexit 0");
    Collector errors(*task, Stream::Error);
    Collector outputs(*task, Stream::Output);
    ASSERT_TRUE(task->launch());
    task->waitUntilExit();

    // The joined text is compared and not the number of chunks, because reports that sit in the
    // pipe together may arrive in a single read.
    EXPECT_EQ(errors.joined(), "size= 1kB time=00:00:01.00 x\rsize= 2kB time=00:00:02.00 x\rsize= 3kB time=00:00:03.00 x\r");
    EXPECT_EQ(outputs.joined(), "ignored\n");
    // Chunks are handed over inside waitUntilExit() on the thread that launched, so handlers need
    // no locking against that thread.
    EXPECT_EQ(errors.thread, std::this_thread::get_id());
    for (const QByteArray& chunk : errors.chunks)
        EXPECT_TRUE(chunk.isEmpty() || chunk.endsWith('\r')) << "a report is never cut: " << chunk.toStdString();
}

TEST_F(TaskTest, AStreamNotAskedForAgainGetsNoMoreChunks)
{
    // The pause puts "two" in a write of its own, after "one" has been delivered. The handler does
    // not ask again, so the single request is used up and "two" reaches nobody.
    auto task = fake("err one\nsleep 0.1\nerr two\nexit 0");
    int calls = 0;
    task->setReadHandler(Stream::Error, [&](const QByteArray&) { ++calls; });
    task->readInBackground(Stream::Error);
    ASSERT_TRUE(task->launch());
    task->waitUntilExit();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(task->isReadingInBackground(Stream::Error));
}

TEST_F(TaskTest, AskingAgainAtEndOfStreamGetsOneMoreEmptyChunkOnceTheProcessHasEnded)
{
    // Standard error is shut 0.3 seconds before the exit, which leaves a stretch where the stream
    // has ended but the process has not.
    auto task = fake("err last\nclose err\nsleep 0.3\nexit 0");
    QList<QByteArray> chunks;
    bool runningAtLastChunk = true;
    task->setReadHandler(Stream::Error, [&](const QByteArray& chunk) {
        chunks.append(chunk);
        // Overwritten at each call, so what remains is the state seen at the third chunk, the one
        // held back until the exit.
        runningAtLastChunk = task->isRunning();
        task->readInBackground(Stream::Error); // asks again whatever came
    });
    task->readInBackground(Stream::Error);
    ASSERT_TRUE(task->launch());
    task->waitUntilExit();
    // Not an empty chunk over and over while the process still runs with its standard error shut.
    EXPECT_EQ(chunks, QList<QByteArray>({"last", "", ""}));
    EXPECT_FALSE(runningAtLastChunk);
}

TEST_F(TaskTest, AGrandchildHoldingThePipesOpenDoesNotHoldUpTheWait)
{
    const QString pids = env.root() + "/pids";
    env.set("FAKE_FFMPEG_PIDS", pids);
    // The grandchild inherits the write ends of the pipes and keeps them open for its 60 seconds,
    // so no end of stream comes in that time. The wait has to go by the exit of the process
    // itself.
    auto task = fake("grandchild 60\nerr time=00:00:01.00 x\\r\nexit 0");
    Collector errors(*task, Stream::Error);
    ASSERT_TRUE(task->launch());
    task->waitUntilExit();
    EXPECT_EQ(task->terminationStatus(), 0);
    EXPECT_EQ(errors.joined(), "time=00:00:01.00 x\r") << "what the encoder wrote before it ended still arrives";

    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The pid file holds two lines, and the grandchild's is the second.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    // A grandchild is not a child of this process, so the check in TearDown would not point it
    // out; it has to be ended here.
    test::killStray(static_cast<pid_t>(lines[1].toLong()));
}

TEST_F(TaskTest, TerminateAndKillFromAnotherThreadEndBothWaits)
{
    struct Case {
        const char* script;
        Reason reason;
        int status;
    };
    // The same terminate() is reported in two ways: a program that leaves SIGTERM alone dies of
    // the signal, one that handles it and exits with 255 counts as an ordinary exit.
    const Case cases[] = {
        {"err ready\nhang", Reason::UncaughtSignal, SIGTERM},
        {"on-term 255\nerr ready\nhang", Reason::Exit, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto task = fake(c.script);
        std::atomic<bool> launched{false};
        std::atomic<bool> ready{false};
        // The launching thread has to stay alive while the program runs, because its end would
        // kill the program. It also delivers the chunk that sets ready.
        std::thread owner([&] {
            task->setReadHandler(Stream::Error, [&](const QByteArray& chunk) { ready = chunk == "ready"; });
            task->readInBackground(Stream::Error);
            launched = task->launch();
            task->waitUntilExit();
        });
        // Signalled only once the script has set up its handling of SIGTERM.
        ASSERT_TRUE(test::waitUntil([&] { return ready.load(); }));
        task->terminate();
        // Two threads wait for one process here, while the kernel hands out an exit status only
        // once. Whichever thread collects it, the other must wake up too.
        EXPECT_TRUE(task->waitUntilExit(std::chrono::seconds(30)));
        owner.join();
        EXPECT_TRUE(launched);
        EXPECT_EQ(task->terminationReason(), c.reason);
        EXPECT_EQ(task->terminationStatus(), c.status);
    }
}

TEST_F(TaskTest, AProcessThatIgnoresTerminateIsEndedByKill)
{
    auto task = fake("ignore-term\nerr ready\nhang");
    std::atomic<bool> ready{false};
    std::thread owner([&] {
        task->setReadHandler(Stream::Error, [&](const QByteArray& chunk) { ready = chunk == "ready"; });
        // As above, launch and wait stay on one thread, so that the program is not ended by its
        // launcher going away.
        task->readInBackground(Stream::Error);
        task->launch();
        task->waitUntilExit();
    });
    ASSERT_TRUE(test::waitUntil([&] { return ready.load(); }));
    task->terminate();
    // A wait that runs out of time only reports that; the process goes on and the task can still
    // be signalled and waited for.
    EXPECT_FALSE(task->waitUntilExit(std::chrono::milliseconds(300)));
    EXPECT_TRUE(task->isRunning());
    task->kill();
    EXPECT_TRUE(task->waitUntilExit(std::chrono::seconds(30)));
    owner.join();
    EXPECT_EQ(task->terminationReason(), Reason::UncaughtSignal);
    // The SIGTERM sent earlier was ignored and must leave no trace in the report.
    EXPECT_EQ(task->terminationStatus(), SIGKILL);
}

TEST_F(TaskTest, TheChildGetsItsOwnProcessGroupAndDefaultSignalHandling)
{
    // What a front end or a worker thread may have set for itself must not reach the encoder.
    sigset_t blockTerm, previousMask;
    // Blocked signals and ignored ones both stay so across fork and exec, so launch() has to undo
    // them for the child. SIGTERM is tested as blocked and SIGINT as ignored.
    sigemptyset(&blockTerm);
    sigaddset(&blockTerm, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blockTerm, &previousMask);
    struct sigaction ignore {}, previousInt {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &previousInt);

    // One program for each signal, since a program can die only once.
    auto interrupted = fake("hang");
    auto terminated = fake("hang");
    const bool launched = interrupted->launch() && terminated->launch();

    // Put back before the first ASSERT, which would leave the test early and pass the changed
    // signal handling on to later tests.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGINT, &previousInt, nullptr);
    ASSERT_TRUE(launched);

    // Read while the process is uncollected: until then its pid cannot be given to another
    // process, so the direct kill below hits the right one.
    const pid_t pid = interrupted->processIdentifier();
    EXPECT_EQ(::getpgid(pid), pid) << "a Ctrl-C in the terminal reaches us, not the encoder";
    EXPECT_NE(::getpgid(pid), ::getpgrp());
    ::kill(pid, SIGINT); // still ours: not collected yet
    interrupted->waitUntilExit();
    EXPECT_EQ(interrupted->terminationReason(), Reason::UncaughtSignal);
    EXPECT_EQ(interrupted->terminationStatus(), SIGINT);

    // terminate() sends SIGTERM, the signal that was blocked in this thread at launch. Had the
    // child kept that mask, the signal would stay pending and the wait would not end.
    terminated->terminate();
    terminated->waitUntilExit();
    EXPECT_EQ(terminated->terminationReason(), Reason::UncaughtSignal);
    EXPECT_EQ(terminated->terminationStatus(), SIGTERM);
}

// The descriptors this process has open, by number.
QStringList openDescriptors()
{
    // Links to pipes and pidfds lead to no real path, and QDir lists such entries only with
    // System. The listing's own descriptor may be among them; it takes the lowest free number, so
    // two listings match when nothing else has changed.
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST_F(TaskTest, TheProgramGetsItsThreeStreamsAloneAndNoDescriptorOfOursIsLeftBehind)
{
    // As a build tool's jobserver pipe comes to us: open, and not closed on exec.
    const int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 0);
    // Taken after the inherited descriptor is opened and before any task launches, so it is the
    // state to return to.
    const QStringList before = openDescriptors();
    auto running = fake("hang"); // another task's pipes are open meanwhile
    ASSERT_TRUE(running->launch());

    // ls's own listing of the folder takes the lowest free number, 3, when nothing else is open.
    const platform::ToolOutput listed
        = platform::runToEnd(QStringLiteral("/bin/sh"), {"-c", "exec ls /proc/self/fd"}, {std::chrono::seconds(30)});
    EXPECT_TRUE(listed.succeeded);
    EXPECT_EQ(listed.output, "0\n1\n2\n3\n");

    // A failed launch has made its pipes too, and is part of the comparison at the end.
    Task missing;
    missing.setLaunchPath(env.root() + "/missing");
    EXPECT_FALSE(missing.launch());
    running->kill();
    running->waitUntilExit();
    // The task must be gone before the second listing, since descriptors may stay open for as long
    // as it lives.
    running.reset();
    EXPECT_EQ(openDescriptors(), before) << "every pipe and pidfd is closed with its task";
    ::close(inherited);
}

TEST_F(TaskTest, SignalsAfterTheEndReachNobody)
{
    auto task = fake("exit 4");
    ASSERT_TRUE(task->launch());
    task->waitUntilExit();
    // Once the exit is collected the kernel may give the pid to a stranger, so a late signal must
    // not be sent to that number.
    task->terminate();
    task->kill();
    EXPECT_EQ(task->terminationStatus(), 4);
    EXPECT_EQ(task->terminationReason(), Reason::Exit);
}

TEST_F(TaskTest, DestroyingARunningTaskEndsAndCollectsTheProcess)
{
    // Ignoring SIGTERM makes sure that the destructor cannot get by with a polite request.
    auto task = fake("ignore-term\nhang");
    ASSERT_TRUE(task->launch());
    const pid_t pid = task->processIdentifier();
    ASSERT_TRUE(test::isProcessAlive(pid));
    task.reset();
    // A zombie would pass this check as well; that the process was also collected is shown by
    // TearDown, which counts zombies.
    EXPECT_FALSE(test::isProcessAlive(pid));
}

TEST_F(TaskTest, AProcessDiesWithTheProcessThatLaunchedItEvenWhenThatIsKilledOutright)
{
    // Set before the fork, so that the owner and the program it launches both inherit it. The Task
    // is made in the forked process because that one has to be the parent.
    env.set("FAKE_FFMPEG_SCRIPT", QString("ignore-term\nhang"));
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t owner = ::fork();
    if (owner == 0) {
        // The owner: launches the program, says its pid, and waits to be killed.
        Task task;
        task.setLaunchPath(test::fakeToolPath("ffmpeg"));
        task.setArguments({"-i", input, "-y", output});
        // A failed launch is sent as -1, so the test fails on the pid check and does not wait for
        // a report that never comes.
        const pid_t pid = task.launch() ? task.processIdentifier() : -1;
        [[maybe_unused]] const ssize_t written = ::write(report[1], &pid, sizeof pid);
        // The forked copy must not return into the test framework, where it would go on to run the
        // remaining tests a second time.
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t encoder = -1;
    // This process has closed its write end, so an owner that dies before launching anything gives
    // a short read here and not an endless wait.
    ASSERT_EQ(::read(report[0], &encoder, sizeof encoder), static_cast<ssize_t>(sizeof encoder));
    ::close(report[0]);
    ASSERT_GT(encoder, 0);
    ASSERT_TRUE(test::isProcessAlive(encoder));

    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    // The program was the owner's child and not ours, so it cannot be waited for with waitpid; its
    // end has to be watched through /proc.
    const bool gone = test::waitUntil([&] { return !test::isProcessAlive(encoder); }, std::chrono::seconds(10));
    // Comes before the check, so that a program which did survive is not left running when the
    // test fails.
    test::killStray(encoder);
    EXPECT_TRUE(gone) << "the kernel ends the program when its owner dies";
}

TEST_F(TaskTest, AProcessIsKilledWhenTheThreadThatLaunchedItEnds)
{
    // Why the run launches each encoder from a thread that waits for it.
    auto task = fake("ignore-term\nhang");
    // The thread ends as soon as launch() returns, while this process lives on. The SIGKILL
    // expected below shows that the program's life is tied to the thread and not to the whole
    // process.
    std::thread launcher([&] { ASSERT_TRUE(task->launch()); });
    launcher.join();
    EXPECT_TRUE(task->waitUntilExit(std::chrono::seconds(10)));
    EXPECT_EQ(task->terminationReason(), Reason::UncaughtSignal);
    EXPECT_EQ(task->terminationStatus(), SIGKILL);
}

TEST_F(TaskTest, ATaskNeverLaunchedHasNothingToWaitFor)
{
    Task task;
    EXPECT_FALSE(task.isRunning());
    // Must return at once: without a launch no exit will ever come to end the wait.
    task.waitUntilExit();
    EXPECT_TRUE(task.waitUntilExit(std::chrono::milliseconds(0)));
    task.terminate();
}

TEST(RunToEndTest, AToolPastItsTimeOrNoLongerWantedIsKilled)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;
        bool stopLater;
        bool timedOut;
        bool stopped;
    };
    // A timeout of zero means no limit: the second row must end as stopped and not as timed out at
    // once.
    const Case cases[] = {
        {"past its time", std::chrono::milliseconds(200), false, true, false},
        {"stopped from another thread", std::chrono::milliseconds(0), true, false, true},
        {"stopped before its time is up", std::chrono::minutes(5), true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        std::thread stopper;
        if (c.stopLater) {
            stopper = std::thread([&stop] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                stop = true;
            });
        }
        const auto started = std::chrono::steady_clock::now();
        // It writes, then blocks as a tool on a pipe would.
        const platform::ToolOutput result = platform::runToEnd(
            QStringLiteral("/bin/sh"), {"-c", "echo partial; exec sleep 60"}, {c.timeout, c.stopLater ? &stop : nullptr});
        // The thread writes to a flag local to this pass, and destroying a std::thread that is
        // still joinable ends the program, so it is joined first.
        if (stopper.joinable())
            stopper.join();
        // The tool would sleep for 60 seconds, so finishing within 30 proves it was cut short,
        // with ample room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "it waited for the tool";
        EXPECT_EQ(result.timedOut, c.timedOut);
        EXPECT_EQ(result.stopped, c.stopped);
        EXPECT_FALSE(result.succeeded);
        // "partial" was written before the kill, yet it is dropped, so a caller cannot mistake
        // cut-off output for a whole report.
        EXPECT_TRUE(result.output.isEmpty()) << "half a report is none";
    }
    // Within its limits a tool is read to its end as before.
    std::atomic<bool> never{false};
    // A limit and a stop flag that never come into play must not change the result.
    const platform::ToolOutput quick
        = platform::runToEnd(QStringLiteral("/bin/sh"), {"-c", "echo whole"}, {std::chrono::seconds(30), &never});
    EXPECT_TRUE(quick.succeeded);
    EXPECT_EQ(quick.output, "whole\n");
}

} // namespace
