// The run object on its own: what a row makes of its engine's ending, and names held in list order.
#include "encoding/engines/FFmpegArguments.h"
#include "encoding/engines/FFmpegProgramEngine.h"
#include "encoding/mirror/SourceCheck.h"
#include "encoding/naming/OutputName.h"
#include "encoding/naming/OutputReservation.h"
#include "encoding/run/Run.h"
#include "support/ChildProcesses.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using encoding::Ending;
using How = encoding::Ending::How;

// Fills the messages line by line without a splitter, as the lines given here are complete.
encoding::EncoderMessages said(const QStringList& lines)
{
    encoding::EncoderMessages messages;
    for (const QString& line : lines)
        messages.addLine(line);
    return messages;
}

// The order of precedence: a clean exit without a write error is a success, even after a stop. Any
// other ending of a stopped row is the stop. Then comes the engine's own words, then a reason in
// the messages, and last the bare exit status or signal.
TEST(RowEndingTest, TheStatusIsAFunctionOfTheEndingAndWhatTheEncoderSaid)
{
    const QString full = QStringLiteral("[mp3 @ 0x5] Error writing trailer of /o/.a.mp3.part: No space left on device");
    // In an Ending the second value is the exit status or the signal, the third the error number
    // of a failed start, the fourth the engine's own words, and the last tells whether a stop was
    // asked for.
    const struct {
        const char* name;
        Ending ending;
        QStringList lines;
        RowStatus status;
    } cases[] = {
        {"exit 0", {How::Exited, 0}, {}, RowStatus::successful()},
        {"exit 0 with a problem on the way", {How::Exited, 0}, {"[mp3float @ 0x5] Header missing"},
         RowStatus::successful("Header missing")},
        {"exit 0 after failing to write", {How::Exited, 0}, {full}, RowStatus::failed("No space left on device")},
        {"exit 0 though stopped: the file was finished", {How::Exited, 0, 0, {}, true}, {}, RowStatus::successful()},
        {"stopped, whatever it said", {How::Exited, 255, 0, {}, true}, {full}, RowStatus::stoppedMidway()},
        {"stopped before it began", {How::NotStarted, 0, 0, {}, true}, {}, RowStatus::stoppedMidway()},
        {"not started", {How::NotStarted, 0, ENOENT}, {},
         RowStatus::failed("cannot start the encoder: No such file or directory")},
        {"an exit status with nothing said", {How::Exited, 3}, {}, RowStatus::failed("the encoder exited with status 3")},
        {"an exit status with a reason said", {How::Exited, 1}, {"/in/x.wav: No such file or directory"},
         RowStatus::failed("No such file or directory")},
        {"a signal", {How::Signalled, SIGSEGV}, {}, RowStatus::failed("the encoder was killed by SIGSEGV")},
        {"an engine's own failure", {How::Failed, 0, 0, "the decoder gave up"}, {full},
         RowStatus::failed("the decoder gave up")},
        {"an engine's failure said only in its messages", {How::Failed}, {full},
         RowStatus::failed("No space left on device")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::rowStatusOf(c.ending, said(c.lines)), c.status);
    }
}

// A source cut short that was damaged too: two parts, each worded for people in the window, and
// one line for the command line's report, as it always was.
TEST(RowEndingTest, AShortDamagedSourceWarnsOfEachPartInItsOwnWords)
{
    // The last two arguments are the seconds that were converted and the length expected: 23 of 30
    // is short enough for a warning, and the encoder's own message becomes a second part beside
    // it.
    const RowStatus status = encoding::rowStatusOf({How::Exited, 0}, said({"[flac @ 0x1] invalid residual"}), 23.0, 30);
    EXPECT_EQ(status.state, RowStatus::State::Successful);
    EXPECT_EQ(status.warnings, QStringList({"the source ended at 0:23 of 0:30", "invalid residual"}));
    EXPECT_EQ(status.warning(), "the source ended at 0:23 of 0:30; invalid residual");
    // The sentences are made from the parts one by one. Joined first, the text would no longer
    // match the wording by which damage is recognised.
    EXPECT_EQ(encoding::warningSentences(status.warnings),
              QStringList({"The source ended at 0:23 of 0:30.", "The source has damaged frames; the MP3 may have a gap."}));
    EXPECT_TRUE(RowStatus::successful().warnings.isEmpty()) << "nothing to say is no part";
}

// Hears a run as a front end does, and asks it what each row left.
struct Recorder : encoding::RunObserver {
    // Set after the run is built, because the run needs its observer first, and before start(),
    // because rowChanged asks the run about each finished row.
    encoding::Run* run = nullptr;
    QMap<int, QString> outputs;
    QList<RowStatus> changes;
    std::optional<encoding::RunSummary> ended;

    void rowChanged(int index, const RowStatus& status) override
    {
        // Each change is kept in the order it was told, so a test can wait for a certain progress
        // or look at the last thing said.
        changes.append(status);
        if (status.isFinished())
            outputs[index] = run->outcome(index).outputPath;
    }
    void runEnded(const encoding::RunSummary& summary) override { ended = summary; }
};

class RunTest : public ::testing::Test {
protected:
    // Declared before out, whose first value is built from it.
    test::TestEnvironment env;
    QString out = env.root() + "/out";

    void SetUp() override
    {
        // The fake encoder is told what to do through the environment. This plain script writes a
        // file and ends, and a test that needs more sets its own before the run starts.
        env.set("FAKE_FFMPEG_SCRIPT", QString("write"));
        QDir().mkpath(out);
    }

    // A run has to take its encoders with it. The runs are local to their tests, so they are gone
    // by the time the children are counted here.
    void TearDown() override { EXPECT_THAT(test::childProcesses(), ::testing::IsEmpty()); }

    encoding::RunSetup setupFor(const QStringList& names, int lanes)
    {
        encoding::RunSetup setup;
        // Each row is given a length of 10 seconds. A report of time=00:00:05.00 is therefore half
        // of it, the converting(50) that tests wait for.
        for (const QString& name : names)
            setup.rows.append({env.writeFile(env.root() + "/in/" + name), 10});
        setup.lanes = lanes;
        // The step refers to the fixture for the output folder, so a run made from this setup must
        // not outlive the test. Naming and placing are the real functions, which lets the tests
        // look at real files.
        setup.steps.reserve = [this](const encoding::RunRow& row, const encoding::RowRead&) {
            encoding::SourceCheck source({row.sourcePath, {}}, {});
            return encoding::reserveTarget(out, encoding::baseName(row.sourcePath), encoding::ExistingOutput::Number,
                                           source, [](const QString&) { return false; });
        };
        setup.steps.place = [](const encoding::RunRow&, const encoding::Reservation& reservation) {
            return encoding::placeOutput(reservation);
        };
        setup.makeEngine = [] { return std::make_unique<encoding::FFmpegProgramEngine>(test::fakeToolPath("ffmpeg")); };
        return setup;
    }
};

// Lanes work side by side, but a name depends on which names were given before it. Rows are
// therefore named in list order even when a later one is ready sooner, so the same list gives the
// same names each time.
TEST_F(RunTest, NamesFollowTheListWhicheverRowIsReadyFirst)
{
    // Four of the five share the base x and so compete for numbers. y stands between them to show
    // that it uses none up.
    const QStringList names{"x.wav", "x.flac", "x.ogg", "y.wav", "x.mp4"};
    // The read before the name as well as the preparation after it.
    for (const bool slowBeforeTheName : {false, true})
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(std::string(slowBeforeTheName ? "read for the name" : "preparation") + ", attempt " + std::to_string(attempt));
        // Files left by the attempt before would push the numbers up and make the expected names
        // wrong.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        encoding::RunSetup setup = setupFor(names, 4);
        // The later a row in the list, the sooner its read is done.
        QStringList sources;
        for (const encoding::RunRow& row : setup.rows)
            sources.append(row.sourcePath);
        const auto wait = [sources](const encoding::RunRow& row) {
            // Of five rows the first sleeps 5 * 40 = 200 ms and the last 40 ms, so the order of
            // readiness runs against the order of the list. The list of sources is captured by
            // value, as the step runs on the lanes' threads.
            std::this_thread::sleep_for(std::chrono::milliseconds(40 * (sources.size() - sources.indexOf(row.sourcePath))));
        };
        if (slowBeforeTheName)
            setup.steps.readForName = [wait](const encoding::RunRow& row, encoding::RowRead&) { wait(row); };
        else
            setup.steps.prepare = [wait](const encoding::RunRow& row, encoding::RowRead&) {
                wait(row);
            };
        Recorder recorder;
        encoding::Run run(setup, recorder);
        recorder.run = &run;
        run.start();
        ASSERT_TRUE(test::waitUntil([&] { return recorder.ended.has_value(); }));
        const QMap<int, QString> expected{{0, out + "/x.mp3"}, {1, out + "/x (1).mp3"}, {2, out + "/x (2).mp3"},
                                          {3, out + "/y.mp3"}, {4, out + "/x (3).mp3"}};
        EXPECT_EQ(recorder.outputs, expected);
        EXPECT_EQ(recorder.ended->successful, 5);
        EXPECT_FALSE(recorder.ended->stopped);
    }
}

// A paused run holds its encoder and starts no further row until it is resumed; a stop ends it
// even between rows, where nothing else is at work.
TEST_F(RunTest, APausedRunHoldsItsRowAndStartsNoOtherUntilResumed)
{
    // Events handled meanwhile, as the UI thread would.
    const auto spin = [](int milliseconds) { test::waitUntil([] { return false; }, std::chrono::milliseconds(milliseconds)); };
    const QString gate = env.root() + "/gate";
    // The encoder reports half of the row, then waits for the gate file before it writes. That
    // makes a fixed point at which it is surely at work and can be paused.
    env.set("FAKE_FFMPEG_SCRIPT", QString("err size= 1kB time=00:00:05.00 bitrate=1\\r\nwait-for %1\nwrite").arg(gate));
    {
        Recorder recorder;
        encoding::Run run(setupFor({"a.wav", "b.wav"}, 1), recorder);
        recorder.run = &run;
        run.start();
        ASSERT_TRUE(test::waitUntil([&] { return recorder.changes.contains(RowStatus::converting(50)); }));
        run.pause(true);
        EXPECT_TRUE(run.isPaused());
        // Opening the file for writing creates it. The encoder's own wait is over from here on, so
        // the pause is what keeps it from finishing.
        QFile(gate).open(QIODevice::WriteOnly);
        spin(400);
        EXPECT_FALSE(recorder.ended) << "the held encoder went on";
        EXPECT_EQ(recorder.changes.count(RowStatus::successful()), 0);
        run.pause(false);
        // The gate stays open, so the second row's encoder passes it without waiting.
        ASSERT_TRUE(test::waitUntil([&] { return recorder.ended.has_value(); }));
        EXPECT_EQ(recorder.ended->successful, 2) << "resumed, both rows end as they would have";
    }
    {
        Recorder recorder;
        encoding::Run run(setupFor({"a.wav", "b.wav"}, 1), recorder);
        recorder.run = &run;
        // Paused before it is started: the lane has to look at the pause before it takes a row,
        // not just while an encoder runs.
        run.pause(true);
        run.start();
        spin(200);
        EXPECT_THAT(recorder.changes, ::testing::IsEmpty()) << "no row starts while paused";
        // stop() returns true if there was something to stop. A paused run has no encoder here,
        // yet it has to be woken, or it would wait for a resume that does not come.
        EXPECT_TRUE(run.stop()) << "the pause is all that holds the run";
        ASSERT_TRUE(test::waitUntil([&] { return recorder.ended.has_value(); }));
        // Neither row began, so both count as waiting and none as stopped.
        EXPECT_EQ(recorder.ended->waiting, 2);
        EXPECT_TRUE(recorder.ended->stopped);
    }
}

TEST_F(RunTest, StopAsksAndTheLaneKillsAnEncoderThatIgnoresItAfterTheGrace)
{
    // The fake encoder ignores the request to end, writes its file, reports half and then hangs.
    // Nothing but a kill ends it, and a partial file with content is there to be cleaned up.
    env.set("FAKE_FFMPEG_SCRIPT", QString("ignore-term\nwrite\nerr size= 1kB time=00:00:05.00 bitrate=1\\r\nhang"));
    encoding::RunSetup setup = setupFor({"a.wav", "b.wav"}, 1);
    // Short enough for a test, and long enough that the encoder is still running when the children
    // are counted right after stop().
    setup.grace = std::chrono::milliseconds(300);
    Recorder recorder;
    encoding::Run run(setup, recorder);
    recorder.run = &run;
    // A stop before the start has no lasting effect: the run started next converts its first row
    // as usual.
    EXPECT_FALSE(run.stop()) << "nothing at work yet";
    run.start();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.changes.contains(RowStatus::converting(50)); }));
    EXPECT_TRUE(run.stop());
    // The request stays pending between stop() and the moment the lane has dealt with it, the time
    // in which the encoder is given its grace.
    EXPECT_TRUE(run.stopPending());
    EXPECT_THAT(test::childProcesses(), ::testing::Not(::testing::IsEmpty())) << "stop() returns before the encoder ends";
    ASSERT_TRUE(test::waitUntil([&] { return recorder.ended.has_value(); }));
    EXPECT_EQ(recorder.changes.last(), RowStatus::stoppedMidway());
    EXPECT_EQ(recorder.ended->failed, 0);
    EXPECT_EQ(recorder.ended->stoppedRows, 1) << "counted apart from the rows that failed";
    EXPECT_EQ(recorder.ended->waiting, 1) << "the second row never started";
    EXPECT_TRUE(recorder.ended->stopped);
    EXPECT_FALSE(run.stopPending()) << "the lane acted on it";
    // The hidden partial file the encoder had written is gone as well, so the name is free for the
    // next run.
    EXPECT_THAT(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), ::testing::IsEmpty());
}

TEST_F(RunTest, RowsAddedAfterStartAreTakenInTurnAndTheRunEndsWithItsRows)
{
    encoding::RunSetup setup = setupFor({}, 3);
    // Tells the run that its list is not complete, so that lanes without work wait for more. It
    // starts with no rows at all, and endRows() is what lets it finish.
    setup.rowsComing = true;
    // The later a row in the list, the sooner its preparation is done.
    setup.steps.prepare = [](const encoding::RunRow& row, encoding::RowRead&) {
        // x.wav is not in the map and gets the default of 0, so it is done without a delay while
        // it is alone. The others are ready in the reverse of their order.
        const QMap<QString, int> delays{{"x.flac", 160}, {"x.ogg", 120}, {"y.wav", 80}, {"x.mp4", 40}};
        std::this_thread::sleep_for(std::chrono::milliseconds(delays.value(QFileInfo(row.sourcePath).fileName())));
    };
    Recorder recorder;
    encoding::Run run(setup, recorder);
    recorder.run = &run;
    run.start();
    const auto row = [this](const QString& name) {
        return encoding::RunRow{env.writeFile(env.root() + "/in/" + name), 10};
    };
    // The first row is converted while it is the only one there is.
    run.addRow(row("x.wav"));
    // The name x.mp3 is given out before the other rows exist, so the numbering has to carry on
    // over rows that are added later.
    ASSERT_TRUE(test::waitUntil([&] { return recorder.outputs.contains(0); }));
    EXPECT_EQ(recorder.outputs.value(0), out + "/x.mp3");
    EXPECT_TRUE(run.isWorking()) << "its idle lanes wait for more rows";
    EXPECT_FALSE(recorder.ended.has_value());
    for (const QString& name : QStringList{"x.flac", "x.ogg", "y.wav", "x.mp4"})
        run.addRow(row(name));
    // Called while rows may still be at work or waiting: it closes the list, and the rows already
    // in it are still converted.
    run.endRows();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.ended.has_value(); }));
    const QMap<int, QString> expected{{0, out + "/x.mp3"}, {1, out + "/x (1).mp3"}, {2, out + "/x (2).mp3"},
                                      {3, out + "/y.mp3"}, {4, out + "/x (3).mp3"}};
    EXPECT_EQ(recorder.outputs, expected) << "named in list order, whichever lane is ready first";
    EXPECT_EQ(recorder.ended->successful, 5);
    EXPECT_FALSE(recorder.ended->stopped);
}

// An idle lane waits for rows and has no encoder whose end would wake it. Each way of ending a run
// has to wake such lanes itself, or the run would hang with nothing to do.
TEST_F(RunTest, ARunWaitingForRowsEndsWhenEndedAndNeverStartsARowAddedAfter)
{
    enum class Ender { Abort, Kill, Destroy };
    for (const Ender ender : {Ender::Abort, Ender::Kill, Ender::Destroy}) {
        SCOPED_TRACE(ender == Ender::Abort ? "abort" : ender == Ender::Kill ? "kill" : "destroyed");
        encoding::RunSetup setup = setupFor({"a.wav"}, 2);
        setup.rowsComing = true;
        Recorder recorder;
        // Held by a pointer so that one pass can destroy it while it still waits. The recorder is
        // declared before it and outlives it.
        auto run = std::make_unique<encoding::Run>(setup, recorder);
        recorder.run = run.get();
        run->start();
        // The one row is finished, which leaves the two lanes with nothing to take.
        ASSERT_TRUE(test::waitUntil([&] { return recorder.outputs.contains(0); }));
        if (ender == Ender::Destroy) {
            // Its lanes are woken and joined: the destructor returns.
            run.reset();
            continue;
        }
        if (ender == Ender::Abort)
            run->abort();
        else
            run->kill();
        // A caller may go on adding rows before it hears that the run has ended. The row is
        // accepted and counted but not begun.
        run->addRow({env.writeFile(env.root() + "/in/b.wav"), 10});
        ASSERT_TRUE(test::waitUntil([&] { return recorder.ended.has_value(); }));
        EXPECT_EQ(recorder.ended->successful, 1);
        EXPECT_EQ(recorder.ended->waiting, 1) << "the row added after the end";
        EXPECT_TRUE(recorder.ended->stopped);
        // The plain script reports no progress, so the single change is the success of the first
        // row.
        EXPECT_EQ(recorder.changes.size(), 1) << "nothing was told of the row added after the end";
        EXPECT_FALSE(QFileInfo::exists(out + "/b.mp3"));
    }
}

// A read that never returns, as of a source on a stalled network share: held until the test ends.
class StalledReadTest : public RunTest {
protected:
    // The gate that holds the stalled reads. It is a shared future so that the reads of several
    // passes can wait on it and one set_value() lets them go together.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // The flag and the counter are shared pointers because a read that was given up on goes on in
    // its thread after its run has gone. Each holder keeps them alive.
    std::shared_ptr<std::atomic<bool>> stalled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);

    void TearDown() override
    {
        // The reads given up on end now, with nothing of the run left to touch.
        release.set_value();
        RunTest::TearDown();
    }

    // The first row's read of the given step never returns.
    void stallFirstRow(encoding::RunSetup& setup, bool beforeTheName)
    {
        const QString first = setup.rows.first().sourcePath;
        // Captures copies of what it needs and not the fixture or the run, as it may still be
        // waiting when the run has been destroyed.
        const auto stall = [gate = gate, stalled = stalled, reads = reads, first](const encoding::RunRow& row) {
            // Counted before the wait, so a test can tell that a read has begun even if it does
            // not return.
            ++*reads;
            if (row.sourcePath != first)
                return;
            *stalled = true;
            gate.wait();
        };
        if (beforeTheName)
            setup.steps.readForName = [stall](const encoding::RunRow& row, encoding::RowRead&) { stall(row); };
        else
            setup.steps.prepare = [stall](const encoding::RunRow& row, encoding::RowRead&) {
                stall(row);
            };
    }
};

// A blocked read cannot be interrupted, so the run has to leave it behind and end without it. Each
// way of ending is tried with the stall before the row has a name and after it, when there is a
// partial file to remove.
TEST_F(StalledReadTest, StopAbortAndKillAnswerAtOnceAndEndTheRun)
{
    enum class Ender { Stop, Abort, Kill };
    for (const bool beforeTheName : {true, false}) {
        for (const Ender ender : {Ender::Stop, Ender::Abort, Ender::Kill}) {
            SCOPED_TRACE(std::string(beforeTheName ? "the read for the name" : "the preparation") + " stalls, ended by "
                         + (ender == Ender::Stop ? "stop" : ender == Ender::Abort ? "abort" : "kill"));
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            // Two lanes: the second row waits for the first one's name, or runs beside it.
            encoding::RunSetup setup = setupFor({"a.wav", "b.wav", "c.wav"}, 2);
            // The row beside the stalled one hangs after its report, so it is at work when the run
            // is ended and not done already.
            env.set("FAKE_FFMPEG_SCRIPT", QString("write\nerr size= 1kB time=00:00:05.00 bitrate=1\\r\nhang"));
            stallFirstRow(setup, beforeTheName);
            Recorder recorder;
            encoding::Run run(setup, recorder);
            recorder.run = &run;
            run.start();
            // The second row beside it waits for its name, or encodes.
            ASSERT_TRUE(test::waitUntil([&] {
                return *stalled && (beforeTheName ? *reads == 2 : recorder.changes.contains(RowStatus::converting(50)));
            }));
            *stalled = false;
            *reads = 0;
            if (ender == Ender::Stop)
                EXPECT_TRUE(run.stop()) << "a read under way is work that Stop ends";
            else if (ender == Ender::Abort)
                run.abort();
            else if (ender == Ender::Kill)
                run.kill();
            ASSERT_TRUE(test::waitUntil([&] { return recorder.ended.has_value(); }));
            // A row that was given up on has no output, even if a name had been reserved for it.
            EXPECT_EQ(run.outcome(0).outputPath, QString());
            // The sum is checked because the split between the two counts may differ with the way
            // the run was ended. The third row found no free lane and stays waiting.
            EXPECT_EQ(recorder.ended->failed + recorder.ended->stoppedRows, 2)
                << "the stalled row and the one beside it or waiting for its name";
            EXPECT_EQ(recorder.ended->waiting, 1);
            EXPECT_TRUE(recorder.ended->stopped);
            EXPECT_THAT(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), ::testing::IsEmpty());
        }
    }
}

// A read past its limit costs its own row and nothing more. With a single lane the run could not
// go on at all if it waited for the read to return.
TEST_F(StalledReadTest, AReadPastTheTimeLimitFailsItsRowAndTheRunGoesOn)
{
    for (const bool beforeTheName : {true, false}) {
        SCOPED_TRACE(beforeTheName ? "the read for the name" : "the preparation");
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        encoding::RunSetup setup = setupFor({"x.wav", "x.flac", "y.wav"}, 1);
        // Applies to the read for the name and to the preparation alike. The first row's read does
        // not return by itself, so this limit is what ends it.
        setup.readTimeout = std::chrono::milliseconds(200);
        stallFirstRow(setup, beforeTheName);
        Recorder recorder;
        encoding::Run run(setup, recorder);
        recorder.run = &run;
        run.start();
        ASSERT_TRUE(test::waitUntil([&] { return recorder.ended.has_value(); }));
        EXPECT_EQ(recorder.changes.first(), RowStatus::failed("timed out reading it"));
        // x.flac becomes x.mp3 and not x (1).mp3: the failed row gave its name back, or had none
        // yet, before the next one was named.
        const QMap<int, QString> expected{{0, QString()}, {1, out + "/x.mp3"}, {2, out + "/y.mp3"}};
        EXPECT_EQ(recorder.outputs, expected);
        EXPECT_EQ(recorder.ended->successful, 2);
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"x.mp3", "y.mp3"}))
            << "the row given up on left no partial file";
    }
}

// A digest of a source's audio asked for after its reads (by the choice of its name, by the tag
// step's record) reads the whole source: it is bounded as they are.
TEST_F(RunTest, ADigestAskedForWhenNamedOrByTheTagStepIsGivenUpPastTheTimeLimit)
{
    // A source that never answers: a FIFO no one writes to, whose opening waits for ever.
    const QString stalled = env.root() + "/in/x.wav";
    QDir().mkpath(env.root() + "/in");
    // setupFor would write an ordinary file, so the FIFO is made by hand and put at the head of
    // the list below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(stalled).constData(), 0600), 0);
    for (const bool whenNamed : {true, false}) {
        SCOPED_TRACE(whenNamed ? "asked for by the choice of name" : "asked for by the tag step");
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        encoding::RunSetup setup = setupFor({"y.wav"}, 1);
        setup.rows.prepend({stalled, 10});
        // Each pass needs this limit to get past the FIFO, since the single lane has to come free
        // for y.wav.
        setup.readTimeout = std::chrono::milliseconds(200);
        // The check is created without reading the audio and shared through the RowRead. The read
        // for the name thus ends in time, and the digest is first worked out when a later step
        // asks for it.
        setup.steps.readForName = [](const encoding::RunRow& row, encoding::RowRead& read) {
            read.source = std::make_shared<encoding::SourceCheck>(encoding::RowPlace{row.sourcePath, {}},
                                                                  encoding::RecordedSettings{});
        };
        if (whenNamed) {
            // The capture copies the step that setupFor installed before the assignment replaces
            // it, so the new step can ask for the digest and then reserve the name as before.
            setup.steps.reserve = [reserve = setup.steps.reserve](const encoding::RunRow& row, const encoding::RowRead& read) {
                read.source->audioDigest();
                return reserve(row, read);
            };
        } else {
            // By now the encoder has succeeded. The row still fails, because its MP3 could not be
            // given the record of its source, and the MP3 is removed.
            setup.steps.afterSuccess = [](const encoding::RunRow&, const encoding::RowRead& read, const encoding::Reservation&) {
                read.source->provenance();
                return encoding::Finishing{};
            };
        }
        Recorder recorder;
        encoding::Run run(setup, recorder);
        recorder.run = &run;
        run.start();
        ASSERT_TRUE(test::waitUntil([&] { return recorder.ended.has_value(); }));
        // The first row may report progress before it ends, so the first finished status is looked
        // for. With one lane that is the end of the first row.
        const auto first = std::find_if(recorder.changes.begin(), recorder.changes.end(),
                                        [](const RowStatus& status) { return status.isFinished(); });
        // Checked before the iterator is read, since a run without any finished row would leave
        // nothing to compare.
        ASSERT_NE(first, recorder.changes.end());
        EXPECT_EQ(*first, RowStatus::failed("timed out reading it")) << "the first row's end";
        const QMap<int, QString> expected{{0, QString()}, {1, out + "/y.mp3"}};
        EXPECT_EQ(recorder.outputs, expected);
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"y.mp3"}))
            << "no MP3 left without the record of its source, no partial file";
        // The open it was waiting in returns: a writer came and went.
        const int writer = ::open(QFile::encodeName(stalled).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
}

} // namespace
