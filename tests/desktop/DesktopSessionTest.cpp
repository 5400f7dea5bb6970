// The real larkwave program on a private X server: it opens its window with files from its
// command line, draws it, and ends with status 0 when the window is closed, even mid-run.
#include "GuiTestSupport.h"
#include "XvfbDisplay.h"

#include "platform/UserDefaults.h"
#include "support/ChildProcesses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <gmock/gmock.h>

#include <csignal>
#include <sys/types.h>

namespace {

// The longest wait for a process to start or end. Waits return as soon as the event happens, so
// the full minute is spent only when something is stuck.
constexpr int kGuardMilliseconds = 60000;

// The display's environment for the program under test. A sanitized build reports leaks of system
// libraries too; those are not ours.
QProcessEnvironment programEnvironment(const test::XvfbDisplay& x)
{
    QProcessEnvironment environment = x.environment();
    const QString lsan = environment.value(QStringLiteral("LSAN_OPTIONS"));
    // Options already set are kept and the new one is joined with a colon: a=1 becomes
    // a=1:suppressions=... . An empty value gets no colon, so the list does not begin with an
    // empty entry.
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':'))
                           + QStringLiteral("suppressions=" LARKWAVE_SOURCE_DIR "/tests/desktop/lsan-system.supp"));
    return environment;
}

class DesktopSessionTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the process goes before its display, and the
    // display before the environment it was set up in. A new member that depends on one of these
    // belongs after it.
    test::TestEnvironment env;
    test::XvfbDisplay x;
    QProcess larkwave;
    QList<qint64> encoderPids;

    void TearDown() override
    {
        // Nothing outlives the test, whatever went wrong in it.
        if (larkwave.state() != QProcess::NotRunning) {
            // kill() sends SIGKILL, which the program cannot hold up, and the wait then reaps it.
            larkwave.kill();
            larkwave.waitForFinished(kGuardMilliseconds);
        }
        // The encoders are children of the program, not of the test, so QProcess knows nothing of
        // them and they are ended by pid. For one already gone, the call just returns an error
        // that is ignored.
        for (const qint64 pid : encoderPids)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    void start(const QStringList& files)
    {
        // A failed ASSERT leaves only this function, not the test that called it. The callers
        // therefore wait for a window or another sign of life next, and that wait fails in turn.
        ASSERT_TRUE(x.isRunning());
        larkwave.setProcessEnvironment(programEnvironment(x));
        // The program writes to the test's own output, so nothing has to be read here and its
        // messages, leak reports included, appear beside the test's result.
        larkwave.setProcessChannelMode(QProcess::ForwardedChannels);
        larkwave.start(test::binaryPath(QStringLiteral("larkwave")), files);
        ASSERT_TRUE(larkwave.waitForStarted(kGuardMilliseconds)) << larkwave.errorString().toStdString();
    }

    // Starts the window on a 30 s source and runs it with an encoder that begins its output, then
    // neither ends nor heeds SIGTERM; returns once that encoder's pid is in encoderPids.
    void runStubbornEncoder(const QString& output, std::optional<QString>& window)
    {
        env.useRealTool(QStringLiteral("mediainfo"));
        env.useFakeTool(QStringLiteral("ffmpeg"));
        const QString pids = env.root() + "/encoder.pids";
        // A process gets its environment when it is launched, so each of these variables has to be
        // set before start().
        env.set("FAKE_FFMPEG_PIDS", pids);
        // One step to a line. The doubled backslash keeps the carriage return as the two
        // characters \r in the variable, while \n really separates the steps.
        env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("write\nerr time=00:00:00.50\\r\nignore-term\nhang"));
        QDir().mkpath(output);
        {
            // The folder is written to the stored settings, and synchronize() flushes it, before
            // the program starts. The program is a separate process and can only learn of it from
            // there.
            platform::UserDefaults defaults;
            defaults.setValue(output, "OutputDir");
            defaults.synchronize();
        }
        start({test::generateAudio(env.root() + "/media/long.wav", 30)});

        window = x.waitForWindow(QStringLiteral("^Larkwave$"), larkwave);
        ASSERT_TRUE(window);
        // Start once the file is on the list: Start with an empty list does nothing.
        for (int attempt = 0; attempt < 300 && !QFile::exists(pids); ++attempt) {
            // The encoder's pid file is the sign that the key took effect, so the key is sent
            // again every tenth of a second until the file exists, for at most 300 tries.
            ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+Return")));
            QThread::msleep(100);
        }
        ASSERT_TRUE(QFile::exists(pids)) << "no encoder was started";
        QFile pidFile(pids);
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        for (const QByteArray& line : pidFile.readAll().split('\n')) {
            // The text after the last line break is an empty piece: "123\n" splits into "123" and
            // "", and the second must not become pid 0.
            if (!line.trimmed().isEmpty())
                encoderPids.append(line.trimmed().toLongLong());
        }
        // The tests look only at encoderPids.first(), which is enough only while a run on one file
        // starts exactly one encoder.
        ASSERT_EQ(encoderPids.size(), 1);
    }

    // Both checks are needed: after a crash the exit code means nothing, and a normal exit can
    // still carry an error code.
    void expectCleanExit()
    {
        ASSERT_TRUE(larkwave.waitForFinished(kGuardMilliseconds)) << "larkwave did not end";
        EXPECT_EQ(larkwave.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(larkwave.exitCode(), 0);
    }
};

TEST_F(DesktopSessionTest, TheWindowOpensWithFilesDrawsAndClosesWithStatusZero)
{
    env.useRealTools();
    const QString first = test::generateAudio(env.root() + "/media/first.wav", 1);
    // The blank in this name checks that a path from the command line stays in one piece.
    const QString second = test::generateAudio(env.root() + "/media/second track.wav", 2);
    start({first, second});

    const std::optional<QString> window = x.waitForWindow(QStringLiteral("^Larkwave$"), larkwave);
    ASSERT_TRUE(window) << "no window named Larkwave appeared";

    // The window may take a moment to be drawn after it is mapped.
    int colours = 0;
    // A blank screen has few colours, while a drawn window with its text and icons has many. The
    // loop ends at the first screenshot with 16 of them and gives up after about 30 seconds of
    // pauses.
    for (int attempt = 0; attempt < 300 && colours < 16; ++attempt) {
        colours = x.distinctColoursOnScreen();
        if (colours < 16)
            QThread::msleep(100);
    }
    EXPECT_GE(colours, 16) << "the screenshot is blank";

    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+q")));
    expectCleanExit();
}

TEST_F(DesktopSessionTest, ClosingTheWindowDuringARunEndsTheEncoderToo)
{
    const QString output = env.root() + "/out";
    std::optional<QString> window;
    // An ASSERT inside the helper ends only the helper. Without this wrapper the test would go on
    // and dereference a window that may be empty.
    ASSERT_NO_FATAL_FAILURE(runStubbornEncoder(output, window));

    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+q")));
    expectCleanExit();
    // There is no waiting here: the encoder must already be gone when the program has exited. As
    // it ignores SIGTERM, asking it politely is not enough, and the program has to kill it before
    // leaving.
    EXPECT_FALSE(test::isProcessAlive(static_cast<pid_t>(encoderPids.first()))) << "the encoder outlived the window";
    EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty()) << "the partial output was left behind";
}

// Every way the window's process can be ended mid-run, with the real encoder writing.
class DesktopEndingTest : public DesktopSessionTest, public ::testing::WithParamInterface<int> {
protected:
    // The base class is constructed first, so env can already be used in this initializer.
    QString output = env.root() + "/out";

    // Starts a run of a long source and returns once the encoder is writing its output.
    void startWritingEncoder()
    {
        env.useRealTools();
        QDir().mkpath(output);
        {
            platform::UserDefaults defaults;
            defaults.setValue(output, "OutputDir");
            defaults.synchronize();
        }
        // An hour: the encoder is still at it whenever the signal comes.
        const QString source = test::generateAudio(env.root() + "/media/long.flac", 3600);
        start({source});
        const std::optional<QString> window = x.waitForWindow(QStringLiteral("^Larkwave$"), larkwave);
        ASSERT_TRUE(window);
        // While it is being written, long.flac becomes .long.mp3.part, whose leading dot hides it
        // from plain listings.
        const QString partial = output + "/.long.mp3.part";
        // A missing file has size 0 as well, so one condition covers both not started and nothing
        // written yet. A fresh QFileInfo is made each time because an existing one may keep the
        // size it read before.
        for (int attempt = 0; attempt < 600 && QFileInfo(partial).size() == 0; ++attempt) {
            // The loop looks every 100 ms but presses only on attempts 0, 10, 20 and so on, about
            // once a second, for at most a minute.
            if (attempt % 10 == 0) {
                ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+Return")));
            }
            QThread::msleep(100);
        }
        ASSERT_GT(QFileInfo(partial).size(), 0) << "the encoder never wrote";
        // The real encoder leaves no pid file, so it is found as the program's child. Exactly one
        // is expected: a probe still running would make it unclear which pid to watch.
        const QList<pid_t> encoders = test::childrenOf(static_cast<pid_t>(larkwave.processId()));
        ASSERT_EQ(encoders.size(), 1);
        encoderPids.append(encoders.first());
    }

    // Hidden is not among the filters, so the dot-named partial file is left out and only final
    // names are listed.
    QStringList finished() const { return QDir(output).entryList(QDir::Files | QDir::NoDotAndDotDot); }
};

TEST_P(DesktopEndingTest, ASignalStopsTheRunRemovesItsPartialFileAndExits)
{
    const int signal = GetParam();
    ASSERT_NO_FATAL_FAILURE(startWritingEncoder());
    ::kill(static_cast<pid_t>(larkwave.processId()), signal);
    ASSERT_TRUE(larkwave.waitForFinished(kGuardMilliseconds)) << "larkwave did not end";
    EXPECT_EQ(larkwave.exitStatus(), QProcess::NormalExit);
    // The program has to catch the signal, clean up and return 128 plus its number, such as 143
    // for SIGTERM (15) or 130 for SIGINT (2). Dying of the signal itself would be reported as
    // CrashExit in the check above.
    EXPECT_EQ(larkwave.exitCode(), 128 + signal);
    EXPECT_FALSE(test::isProcessAlive(static_cast<pid_t>(encoderPids.first()))) << "the encoder outlived the window";
    // Hidden is included this time, since the partial file's name starts with a dot and would
    // otherwise go unnoticed.
    EXPECT_THAT(QDir(output).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), ::testing::IsEmpty());
}

// The abbreviation names each case after its signal, so a failure reads as TERM, INT or HUP and
// not as an index.
INSTANTIATE_TEST_SUITE_P(Signals, DesktopEndingTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// This uses the parameterised fixture only for its helpers. As a plain TEST_F it has no parameter,
// so GetParam() must not be called here or in anything it uses.
TEST_F(DesktopEndingTest, KilledOutrightItsEncoderDiesAndNoFinalNameIsLeft)
{
    ASSERT_NO_FATAL_FAILURE(startWritingEncoder());
    larkwave.kill();
    ASSERT_TRUE(larkwave.waitForFinished(kGuardMilliseconds));
    const pid_t encoder = static_cast<pid_t>(encoderPids.first());
    // SIGKILL gives the program no chance to clean up, so the encoder's end comes from outside it
    // and may lag behind. That is why this check waits, where the tests of an orderly exit do not.
    EXPECT_TRUE(test::waitUntil([&] { return !test::isProcessAlive(encoder); }, std::chrono::seconds(10)))
        << "the kernel ends the encoder with its parent";
    EXPECT_THAT(finished(), ::testing::IsEmpty()) << "only the hidden partial file may stay";
}

TEST_F(DesktopSessionTest, TheWindowReopensAtTheSizeItWasClosedAt)
{
    env.useRealTools();
    start({});
    std::optional<QString> window = x.waitForWindow(QStringLiteral("^Larkwave$"), larkwave);
    ASSERT_TRUE(window);
    // An uneven size that no default is likely to have, so finding it again means it was
    // remembered.
    const QSize chosen(1013, 687);
    ASSERT_TRUE(x.resizeWindow(*window, chosen));
    // The X server and the program handle a resize in their own time, so the size is polled for up
    // to 5 seconds before it is relied on.
    for (int attempt = 0; attempt < 100 && x.windowSize(*window) != chosen; ++attempt)
        QThread::msleep(50);
    ASSERT_EQ(x.windowSize(*window), chosen);
    // The program hears of the new size before it is told to quit.
    QThread::msleep(300);
    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+q")));
    expectCleanExit();

    // The same QProcess can be started again once it has finished. The environment is still the
    // same too, so the second run reads the settings the first one stored.
    start({});
    window = x.waitForWindow(QStringLiteral("^Larkwave$"), larkwave);
    ASSERT_TRUE(window);
    EXPECT_EQ(x.windowSize(*window), chosen);
    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+q")));
    expectCleanExit();
}

TEST_F(DesktopSessionTest, ASecondStartHandsItsFilesToTheWindowAndEnds)
{
    // The bus has to be up before either program is launched, as both must find the same one for
    // the second to reach the first.
    test::SessionBus bus(env);
    ASSERT_TRUE(bus.isRunning());
    env.useFakeTools();
    const QString probed = env.root() + "/probed";
    env.set("FAKE_MEDIAINFO_LINES", QStringLiteral("General\nDuration : 5000"));
    // The fake probe records its arguments in this file, which shows from outside which paths the
    // window has read.
    env.set("FAKE_MEDIAINFO_ARGV", probed);
    const QString pids = env.root() + "/encoder.pids";
    env.set("FAKE_FFMPEG_PIDS", pids);
    env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("write\nhang"));
    {
        platform::UserDefaults defaults;
        defaults.setValue(env.root() + "/out", "OutputDir");
        // The fake encoder hangs and never frees its place, so with a limit of one the second file
        // would never get an encoder.
        defaults.setValue("2", "SimultaneousConversions");
        defaults.synchronize();
    }
    const QString first = env.writeFile(env.root() + "/media/first.wav", "RIFF");
    const QString second = env.writeFile(env.root() + "/media/second.wav", "RIFF");
    start({first});
    const std::optional<QString> window = x.waitForWindow(QStringLiteral("^Larkwave$"), larkwave);
    ASSERT_TRUE(window);

    // What a file manager's "Open With" does while the window is open.
    QProcess later;
    later.setProcessEnvironment(programEnvironment(x));
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    // The file is named relative to this folder, which is the second process's own. The window
    // must still end up reading the absolute path, so the name has to be resolved before or during
    // the handover.
    later.setWorkingDirectory(env.root() + "/media");
    later.start(test::binaryPath(QStringLiteral("larkwave")), {QStringLiteral("second.wav")});
    ASSERT_TRUE(later.waitForStarted(kGuardMilliseconds));
    // The result is kept so that a process still running is killed before the ASSERT leaves the
    // test.
    const bool ended = later.waitForFinished(5000);
    if (!ended)
        later.kill();
    ASSERT_TRUE(ended) << "the second start did not end within 5 s";
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(x.countWindows(QStringLiteral("^Larkwave$")), 1);

    // The window read the file handed over; its row follows at once. Then a run with two at once
    // starts an encoder for each row.
    const auto wasProbed = [&] {
        QFile file(probed);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(second.toUtf8());
    };
    for (int attempt = 0; attempt < 300 && !wasProbed(); ++attempt)
        QThread::msleep(50);
    ASSERT_TRUE(wasProbed()) << "the window never read the file handed to it";
    // The arguments are recorded when the probe is called, which is before its answer can have
    // become a row; the pause covers that gap.
    QThread::msleep(500);
    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+Return")));
    const auto encoders = [&] {
        QFile file(pids);
        // Trimming first matters for the count: "12\n34\n" would otherwise split into three pieces
        // instead of two.
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split('\n').size() : 0;
    };
    for (int attempt = 0; attempt < 300 && encoders() < 2; ++attempt)
        QThread::msleep(50);
    EXPECT_EQ(encoders(), 2) << "the list holds both files";

    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+q")));
    expectCleanExit();
}

TEST_F(DesktopSessionTest, WithoutASessionBusEachStartIsAWindowOfItsOwn)
{
    env.useRealTools();
    // The test's environment names no session bus, and none is started for it.
    start({});
    ASSERT_TRUE(x.waitForWindow(QStringLiteral("^Larkwave$"), larkwave));
    QProcess later;
    later.setProcessEnvironment(programEnvironment(x));
    later.start(test::binaryPath(QStringLiteral("larkwave")), {});
    ASSERT_TRUE(later.waitForStarted(kGuardMilliseconds));
    for (int attempt = 0; attempt < 300 && x.countWindows(QStringLiteral("^Larkwave$")) < 2; ++attempt)
        QThread::msleep(50);
    EXPECT_EQ(x.countWindows(QStringLiteral("^Larkwave$")), 2);
    // A start that had handed over and quit would no longer be running, so this tells a second
    // window of its own from a short-lived one.
    EXPECT_EQ(later.state(), QProcess::Running);
    // Only this process needs ending here; the first one is left to TearDown().
    later.kill();
    later.waitForFinished(kGuardMilliseconds);
}

TEST(DesktopScaleTest, AtAScaleOfTwoTheFirstWindowFitsTheScreen)
{
    test::TestEnvironment env;
    env.useRealTools();
    // The test needs a screen of known size, so it builds its own display instead of using the
    // fixture. The process is declared after it and so is destroyed first, and QProcess kills a
    // program still running at that point.
    const test::XvfbDisplay x(QSize(1600, 1000));
    ASSERT_TRUE(x.isRunning());
    QProcessEnvironment environment = programEnvironment(x);
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    QProcess larkwave;
    larkwave.setProcessEnvironment(environment);
    larkwave.setProcessChannelMode(QProcess::ForwardedChannels);
    larkwave.start(test::binaryPath(QStringLiteral("larkwave")), {});
    ASSERT_TRUE(larkwave.waitForStarted(kGuardMilliseconds));
    const std::optional<QString> window = x.waitForWindow(QStringLiteral("^Larkwave$"), larkwave);
    ASSERT_TRUE(window);
    const std::optional<QRect> geometry = x.windowGeometry(*window);
    ASSERT_TRUE(geometry);
    // The geometry is in the server's pixels, which the scale factor does not change, so it can be
    // compared with the screen directly. The whole rectangle must lie inside, not just its corner.
    EXPECT_TRUE(QRect(0, 0, 1600, 1000).contains(*geometry))
        << geometry->x() << "," << geometry->y() << " " << geometry->width() << "x" << geometry->height();
    // At a scale of two, 1280 pixels on the screen are 640 in the program's own units. Fitting the
    // screen must not be reached by shrinking below that.
    EXPECT_GE(geometry->width(), 1280) << "no smaller than the window's least size";
    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+q")));
    ASSERT_TRUE(larkwave.waitForFinished(kGuardMilliseconds));
    EXPECT_EQ(larkwave.exitCode(), 0);
}

TEST_F(DesktopSessionTest, TheWindowAnswersRightAfterStopWhileTheEncoderHasItsGrace)
{
    test::installManual(env);
    env.set("BROWSER", std::nullopt);
    // Only the kill at the end of the grace ends this encoder.
    const QString output = env.root() + "/out";
    std::optional<QString> window;
    ASSERT_NO_FATAL_FAILURE(runStubbornEncoder(output, window));

    // The stop and the help key are sent back to back, so F1 arrives while the encoder, which
    // ignores SIGTERM, is still in its grace.
    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+period")));
    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("F1")));
    ASSERT_TRUE(x.waitForWindow(QStringLiteral("^Larkwave Help$"), larkwave)) << "no help window appeared";
    // The order of the checks is the point: the encoder still being alive once the help window is
    // up shows that the window did not wait for it.
    EXPECT_TRUE(test::isProcessAlive(static_cast<pid_t>(encoderPids.first())))
        << "the help window came only after the encoder's grace: the window waited for it";
    ASSERT_TRUE(test::waitUntil([&] { return !test::isProcessAlive(static_cast<pid_t>(encoderPids.first())); }))
        << "the lane never killed the encoder";

    // Then the end-of-run question, which shares the window's name: No to it, whichever it is.
    QStringList others;
    for (int attempt = 0; attempt < 100 && others.isEmpty(); ++attempt) {
        QThread::msleep(100);
        const std::optional<QByteArray> windows = x.runClient(
            QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Larkwave$")});
        // A failed search gives an empty text, which splits into one empty piece and is skipped,
        // so the loop just tries again. Ids other than the main window's are taken as the
        // question.
        for (const QByteArray& id : windows.value_or(QByteArray()).split('\n')) {
            if (!id.trimmed().isEmpty() && QString::fromUtf8(id.trimmed()) != *window)
                others.append(QString::fromUtf8(id.trimmed()));
        }
    }
    ASSERT_FALSE(others.isEmpty()) << "no question at the end of the run";
    // The question is dismissed before the quit key is sent, so that the key reaches a window with
    // nothing open in front of it.
    for (const QString& other : others)
        x.pressKeys(other, QStringLiteral("Escape"));
    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+q")));
    expectCleanExit();
    EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty()) << "the stopped row's partial file was left behind";
}

TEST_F(DesktopSessionTest, F1ShowsTheHelpWindowOnAMachineWithoutABrowser)
{
    env.useRealTools();
    test::installManual(env);
    // Nothing on the PATH can show a web page, and no browser is named.
    env.set("BROWSER", std::nullopt);
    start({});
    const std::optional<QString> window = x.waitForWindow(QStringLiteral("^Larkwave$"), larkwave);
    ASSERT_TRUE(window);
    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("F1")));
    const std::optional<QString> help = x.waitForWindow(QStringLiteral("^Larkwave Help$"), larkwave);
    ASSERT_TRUE(help) << "no help window appeared";
    const std::optional<QSize> size = x.windowSize(*help);
    ASSERT_TRUE(size);
    // A low bar that only tells a usable help window from an empty or collapsed one.
    EXPECT_GE(size->width(), 400);
    EXPECT_GE(size->height(), 300);

    // The key goes to the main window while the help window is still open, so a clean exit also
    // shows that the help window does not keep the program running.
    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+q")));
    expectCleanExit();
}

TEST_F(DesktopSessionTest, OneSignalEndsTheWindowWhileAProbeBlocksAndNoProbeIsLeft)
{
    env.useFakeTool(QStringLiteral("mediainfo"));
    const QString pids = env.root() + "/probe.pids";
    // Only a path ending in /stalled.wav makes the fake probe hang.
    env.set("FAKE_MEDIAINFO_HANG_FOR", QStringLiteral("*/stalled.wav"));
    env.set("FAKE_MEDIAINFO_PIDS", pids);
    {
        // Only the signal can end this wait.
        platform::UserDefaults defaults;
        defaults.setValue(QStringLiteral("3600"), QStringLiteral("ProbeTimeout"));
        defaults.synchronize();
    }
    start({env.writeFile(env.root() + "/media/stalled.wav", "audio")});
    // The signal is held back until the probe has written its pid; sent earlier, it could end the
    // program before there was a probe to block on.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(pids).size() > 0; }, std::chrono::milliseconds(kGuardMilliseconds)))
        << "the probe never started";
    ::kill(static_cast<pid_t>(larkwave.processId()), SIGTERM);
    ASSERT_TRUE(larkwave.waitForFinished(kGuardMilliseconds)) << "larkwave did not end";
    EXPECT_EQ(larkwave.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(larkwave.exitCode(), 128 + SIGTERM);
    QFile record(pids);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // The whole file is read as one number, which works because a single file is opened and so a
    // single probe is recorded.
    const pid_t probe = static_cast<pid_t>(record.readAll().trimmed().toLongLong());
    EXPECT_TRUE(test::waitUntil([&] { return !test::isProcessAlive(probe); })) << "the probe outlived the window";
}

// The bus daemons started for this display: the kernel knows them by the environment they were
// given, which names the display they serve.
QList<pid_t> busDaemonsOf(const QString& display)
{
    QList<pid_t> found;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : processes) {
        bool isPid = false;
        // The folder also holds entries such as self and sys, for which the conversion fails and
        // isPid stays false.
        const pid_t pid = static_cast<pid_t>(entry.toInt(&isPid));
        QFile comm(QStringLiteral("/proc/") + entry + QStringLiteral("/comm"));
        // A process may end between the listing and this read, so a file that will not open is
        // passed over without an error.
        if (!isPid || !comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name != "dbus-daemon" && name != "dbus-launch")
            continue;
        QFile environ(QStringLiteral("/proc/") + entry + QStringLiteral("/environ"));
        // The environment is a list of entries separated by zero bytes. Comparing whole entries
        // keeps display :1 from matching DISPLAY=:10. Processes whose environment may not be read,
        // such as another user's, are left out.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains("DISPLAY=" + display.toUtf8()))
            found.append(pid);
    }
    return found;
}

TEST_F(DesktopSessionTest, WithoutASessionBusTheWindowStartsNone)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
        GTEST_SKIP() << "without dbus-launch no bus could be started anyway";
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // Left by something else that had this display number before: not the window's.
    const QList<pid_t> before = busDaemonsOf(x.display());
    // The test's own runtime folder holds no bus either.
    start({});
    const std::optional<QString> window = x.waitForWindow(QStringLiteral("^Larkwave$"), larkwave);
    ASSERT_TRUE(window);
    ASSERT_TRUE(x.pressKeys(*window, QStringLiteral("ctrl+q")));
    expectCleanExit();
    QList<pid_t> started;
    // The search comes after the program has exited, so it finds a daemon that stayed behind.
    for (const pid_t pid : busDaemonsOf(x.display())) {
        if (!before.contains(pid))
            started.append(pid);
    }
    // A bus daemon puts itself in the background and is no child of the test, so it would outlive
    // the run unless it is killed here by pid.
    for (const pid_t pid : started)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(started.isEmpty()) << "a session bus was started for the window, and outlived it";
}

TEST(DesktopCommandLineTest, HelpAndVersionNeedNoDisplay)
{
    // The environment is built from the system's own, not from programEnvironment(), which would
    // bring a display with it. All three variables go, since any of them could lead Qt to a
    // display or a chosen platform.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    struct Case {
        const char* option;
        const char* begins;
    };
    // The line break is part of the expected version text, so nothing may follow the number on its
    // line. For the help only the beginning is fixed.
    for (const Case& c : {Case{"--help", "Usage: "}, Case{"--version", "Larkwave " LARKWAVE_VERSION "\n"}}) {
        SCOPED_TRACE(c.option);
        QProcess larkwave;
        larkwave.setProcessEnvironment(environment);
        larkwave.start(test::binaryPath(QStringLiteral("larkwave")), {QLatin1String(c.option)});
        // This wait covers the launch as well: a program that cannot be started also makes it
        // return false.
        ASSERT_TRUE(larkwave.waitForFinished(kGuardMilliseconds));
        EXPECT_EQ(larkwave.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(larkwave.exitCode(), 0) << larkwave.readAllStandardError().toStdString();
        EXPECT_TRUE(larkwave.readAllStandardOutput().startsWith(c.begins));
    }
}

} // namespace
