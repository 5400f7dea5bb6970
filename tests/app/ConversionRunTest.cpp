// The conversion run with the scripted encoder: statuses, Stop, the question, and what is left on disk.
#include "encoding/engines/FFmpegArguments.h"
#include "encoding/naming/OutputName.h"
#include "platform/Processors.h"
#include "platform/Task.h"
#include "support/ChildProcesses.h"
#include "support/FakeRoles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Runs whole conversions through the controller with a scripted encoder in place of ffmpeg, then
// checks the row statuses, the closing question, the files on disk and that no child process is
// left. Scripts reach the encoder through environment variables, so they have to be set before the
// row concerned starts. StartConvert returns while the run goes on, so a test waits for the
// question or for one row's status; a script that hangs after its report holds a row at a known
// percentage for Stop or Abort to hit. The later fixtures build on the first, adding full status
// reasons and then two conversions at once.
const QString kReport = QStringLiteral("err size=   1kB time=00:00:50.00 bitrate= 1.0kbits/s\\r\n");

class ConversionRunTest : public ::testing::Test {
protected:
    // Comes first because the paths below are built from its root, and so that it outlives the
    // controller.
    test::TestEnvironment env;
    QString argvLog = env.root() + "/argv";
    QString sources = env.root() + "/in";
    // Optional, so that SetUp can make the controller once the environment is ready and a test can
    // destroy it early.
    std::optional<test::WiredController> c;
    QString out;
    // The statuses of every row after each refresh of the list.
    QList<QStringList> shown;

    void SetUp() override
    {
        env.useFakeTool("ffmpeg");
        env.set("FAKE_FFMPEG_ARGV", argvLog);
        // By default an encoder reports 50 seconds done and then writes its file.
        env.set("FAKE_FFMPEG_SCRIPT", kReport + "write");
        c.emplace();
        out = (*c)->outputDir();
        // Records every refresh, so history can find percentages that no test stopped to wait for.
        c->tableView.onReload = [this] { shown.append(c->statuses()); };
    }

    void TearDown() override
    {
        // Destroying the controller must end its encoders, so the check for child processes comes
        // after it. Where a test has already reset it, this does nothing.
        c.reset();
        EXPECT_THAT(test::childProcesses(), IsEmpty()) << "an encoder outlived the controller";
    }

    LarkwaveAppDelegate& controller() { return **c; }

    // The file really exists, so a row fails only if the test arranges it. At the default 100
    // seconds the report's 50 seconds show as 50%.
    FileEntryPtr source(const QString& name, qint64 seconds = 100)
    {
        return c->addEntry(env.writeFile(sources + "/" + name), seconds);
    }

    // Only the named source behaves as script says; the others keep FAKE_FFMPEG_SCRIPT.
    void special(const QString& name, const QString& script)
    {
        // There is one such pair of variables, so a second call replaces the first special source.
        env.set("FAKE_FFMPEG_SPECIAL_FOR", "*/" + name);
        env.set("FAKE_FFMPEG_SPECIAL", script);
    }

    bool waitForQuestion(int questions = 1)
    {
        // Alerts add up over the whole test, so after a second run the caller waits for two.
        return test::waitUntil([&] { return c->application.alerts.size() >= questions; });
    }

    bool waitForStatus(const FileEntryPtr& entry, const QString& status)
    {
        return test::waitUntil([&] { return entry->status() == status; });
    }

    // The distinct statuses one row showed once its conversion had begun, in order.
    QStringList history(int row) const
    {
        QStringList values;
        // Each snapshot holds all rows, so a row's value repeats while other rows change. Blank,
        // absent and repeated values are dropped: "", "50%", "50%", "Successful" becomes "50%",
        // "Successful".
        for (const QStringList& statuses : shown) {
            const QString value = statuses.value(row);
            if (value == "<absent>" || value.isEmpty())
                continue;
            if (values.isEmpty() || values.last() != value)
                values.append(value);
        }
        return values;
    }

    QList<QStringList> invocations() const
    {
        QList<QStringList> runs;
        QFile file(argvLog);
        // No log means that no encoder has run, which gives an empty list and not a failure.
        if (!file.open(QIODevice::ReadOnly))
            return runs;
        QStringList current;
        // The log has one argument per line and an empty line after each call. A call whose
        // closing empty line is not there yet is left out.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) {
                if (!current.isEmpty())
                    runs.append(current);
                current.clear();
            } else {
                current.append(QString::fromUtf8(line));
            }
        }
        return runs;
    }

    // Hidden files are not listed, so a leftover .part file with a leading dot would go unseen
    // here. By name "a (1).mp3" comes before "a.mp3", since a space sorts before a dot.
    QStringList outputs() const { return QDir(out).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

    bool popUpsEnabled()
    {
        return c->cbbCbrVbr.enabled && c->cbbChannel.enabled && c->cbbQuality.enabled && c->cbbSampleRate.enabled;
    }
    // Not the plain opposite of popUpsEnabled: a mix of enabled and disabled pop-ups fails both.
    bool popUpsDisabled()
    {
        return !c->cbbCbrVbr.enabled && !c->cbbChannel.enabled && !c->cbbQuality.enabled && !c->cbbSampleRate.enabled;
    }
};

TEST_F(ConversionRunTest, StartWithAnEmptyListDoesNothing)
{
    controller().StartConvert();
    EXPECT_FALSE(controller().isConverting());
    EXPECT_TRUE(popUpsEnabled());
    test::drainEvents();
    // Waiting for the worker and then handling events again brings out a question that an unwanted
    // run would have posted late.
    controller().waitForWorker();
    test::drainEvents();
    EXPECT_THAT(c->application.alerts, IsEmpty());
    EXPECT_THAT(invocations(), IsEmpty());
}

TEST_F(ConversionRunTest, ThreeRowsSucceedEachShowingItsOwnPercentageThenTheQuestion)
{
    // The same 50-second report against three lengths gives 50%, 25% and 12.5%, the last shown as
    // 12%. Each row is thus measured against its own duration.
    source("a.wav", 100);
    source("b.wav", 200);
    source("c.wav", 400);
    controller().StartConvert();
    EXPECT_TRUE(controller().isConverting()) << "set before the worker starts";
    EXPECT_TRUE(popUpsDisabled());
    // No event has been handled since the Start, so the rows are still blank whatever the encoder
    // has done.
    EXPECT_EQ(c->statuses(), QStringList({"", "", ""}));

    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Successful", "Successful", "Successful"}));
    EXPECT_THAT(history(0), ElementsAre("50%", "Successful"));
    EXPECT_THAT(history(1), ElementsAre("25%", "Successful"));
    EXPECT_THAT(history(2), ElementsAre("12%", "Successful"));
    EXPECT_TRUE(popUpsEnabled());
    EXPECT_FALSE(controller().isConverting());
    EXPECT_THAT(outputs(), ElementsAre("a.mp3", "b.mp3", "c.mp3"));
    EXPECT_EQ(invocations().size(), 3);

    const test::AlertRecord& question = c->application.alerts.first();
    EXPECT_EQ(question.messageText, "Conversion finished!");
    EXPECT_EQ(question.defaultButton, "Yes");
    EXPECT_EQ(question.alternateButton, "No");
    EXPECT_EQ(question.otherButton, "");
    EXPECT_EQ(question.informativeText, "Conversion finished! Open the output folder?");
    EXPECT_THAT(c->workspace.openedFiles, IsEmpty()) << "No opens nothing";
}

TEST_F(ConversionRunTest, EachStatusChangeRedrawsOnlyItsOwnRow)
{
    source("a.wav");
    source("b.wav");
    source("c.wav");
    controller().StartConvert();
    // Taken after the Start, so redraws made by the Start itself are not counted.
    const int reloadsBefore = c->tableView.reloads;
    ASSERT_TRUE(waitForQuestion());
    // The order also shows that the rows ran one after another.
    EXPECT_THAT(c->tableView.reloadedRows, ElementsAre(0, 0, 1, 1, 2, 2)) << "a percentage, then the end, per row";
    EXPECT_EQ(c->tableView.reloads - reloadsBefore, 6) << "no redraw of the whole list";
    for (const FileEntryPtr& entry : c->controller->arrayData)
        EXPECT_EQ(entry->outputPath(), out + "/" + encoding::baseName(entry->fileName()) + ".mp3");
}

TEST_F(ConversionRunTest, YesOpensTheOutputFolder)
{
    source("a.wav");
    // Queued before the run, because the alert takes its answer as soon as it is shown.
    c->application.alertAnswers.push_back(platform::Alert::kDefaultReturn);
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    test::drainEvents();
    EXPECT_THAT(c->workspace.openedFiles, ElementsAre(out));
}

TEST_F(ConversionRunTest, AMissingSourceFailsAndTheNextRowRuns)
{
    const FileEntryPtr gone = source("gone.wav");
    source("b.wav");
    // Removed only after it was added, so the list holds the row and the failure comes during the
    // run.
    QFile::remove(gone->fileName());
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Failed", "Successful"}));
    EXPECT_THAT(outputs(), ElementsAre("b.mp3"));
}

TEST_F(ConversionRunTest, EveryRowFailingStillEndsWithTheQuestion)
{
    // Every encoder exits with 1 and writes nothing.
    env.set("FAKE_FFMPEG_SCRIPT", QString("exit 1"));
    source("a.wav");
    source("b.wav");
    source("c.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Failed", "Failed", "Failed"}));
    EXPECT_TRUE(popUpsEnabled());
    EXPECT_FALSE(controller().isConverting());
}

TEST_F(ConversionRunTest, AMissingEncoderFailsEveryRowAndTheRunStillEnds)
{
    // Here no process can be started at all, so the run has to reach its end without any encoder
    // exiting.
    QFile::remove(env.bundle() + "/ffmpeg");
    source("a.wav");
    source("b.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Failed", "Failed"}));
    EXPECT_TRUE(popUpsEnabled());
    EXPECT_FALSE(controller().isConverting());
    EXPECT_THAT(outputs(), IsEmpty());
}

TEST_F(ConversionRunTest, StopDuringTheSecondOfFourRowsEndsTheRunThere)
{
    const FileEntryPtr a = source("a.wav");
    const FileEntryPtr b = source("b.wav");
    source("c.wav");
    source("d.wav");
    // Report, write, then hang: the row stands still at 50% until Stop ends it.
    special("b.wav", kReport + "write\nhang");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(b, "50%"));

    controller().StopConvert();
    EXPECT_FALSE(b->isFinished()) << "the final status comes through the UI thread";
    ASSERT_TRUE(waitForQuestion());
    // Rows that were never started keep a blank status; they do not count as failed.
    EXPECT_EQ(c->statuses(), QStringList({"Successful", "Failed", "", ""}));
    EXPECT_EQ(invocations().size(), 2);
    EXPECT_THAT(outputs(), ElementsAre("a.mp3")) << "the stopped row's partial file is gone";
    EXPECT_FALSE(controller().bStopConverting()) << "the worker acted on the Stop";
}

TEST_F(ConversionRunTest, StopOnTheLastRowThenStartConvertsTheWholeListAgain)
{
    source("a.wav");
    const FileEntryPtr b = source("b.wav");
    // This encoder answers the terminate request with an exit status of its own, 255, and the row
    // must still end as Failed with its partial file removed.
    special("b.wav", kReport + "on-term 255\nwrite\nhang");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(b, "50%"));
    controller().StopConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Successful", "Failed"}));
    EXPECT_THAT(outputs(), ElementsAre("a.mp3"));

    // Without the special source b.wav follows the common script again and can succeed.
    env.set("FAKE_FFMPEG_SPECIAL_FOR", std::nullopt);
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion(2));
    EXPECT_EQ(c->statuses(), QStringList({"Successful", "Successful"}));
    // The first run's a.mp3 is still there, so the new one is numbered. The stopped b.wav left
    // nothing behind, so its plain name is free.
    EXPECT_THAT(outputs(), ElementsAre("a (1).mp3", "a.mp3", "b.mp3"));
}

TEST_F(ConversionRunTest, ASecondRunClearsEveryStatusFirstAndNumbersTheNewOutputs)
{
    source("a.wav");
    source("b.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    controller().StartConvert();
    // Checked before any event is handled, so StartConvert must clear the old statuses itself.
    EXPECT_EQ(c->statuses(), QStringList({"", ""}));
    ASSERT_TRUE(waitForQuestion(2));
    EXPECT_EQ(c->statuses(), QStringList({"Successful", "Successful"}));
    EXPECT_THAT(outputs(), ElementsAre("a (1).mp3", "a.mp3", "b (1).mp3", "b.mp3"));
    // Index 2 is the third call, the first row of the second run. The encoder writes to a hidden
    // .part name that already carries the number of the final file.
    EXPECT_EQ(invocations().value(2).last(), out + "/.a (1).mp3.part");
}

TEST_F(ConversionRunTest, StartDuringARunIsIgnored)
{
    const FileEntryPtr a = source("a.wav");
    source("b.wav");
    // The hanging encoder keeps the run going, so the second Start is sure to fall inside it.
    special("a.wav", kReport + "hang");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(a, "50%"));
    controller().StartConvert();
    EXPECT_EQ(a->status(), QString("50%")) << "statuses are not cleared again";
    controller().StopConvert();
    ASSERT_TRUE(waitForQuestion());
    // Lets a wrongly started second run finish and post its question before the alerts are
    // counted.
    controller().waitForWorker();
    test::drainEvents();
    EXPECT_EQ(c->application.alerts.size(), 1) << "one run, one question";
    EXPECT_EQ(invocations().size(), 1);
}

TEST_F(ConversionRunTest, StopWithoutARunningEncoderHasNoEffect)
{
    source("a.wav");
    source("b.wav");
    controller().StopConvert();
    // A flag left set here would stop the next run, which the run below shows does not happen.
    EXPECT_FALSE(controller().bStopConverting()) << "no run has ever started";

    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Successful", "Successful"}));

    controller().StopConvert();
    EXPECT_FALSE(controller().bStopConverting()) << "the run has ended";
    test::drainEvents();
    EXPECT_EQ(c->application.alerts.size(), 1);
}

TEST_F(ConversionRunTest, TheEncodersStandardInputIsOpenAndEmpty)
{
    const QString record = env.root() + "/stdin";
    // The fake encoder notes in this file what it found on its standard input. ffmpeg listens
    // there for key commands, so it must be given an input that is open but already at its end.
    env.set("FAKE_FFMPEG_STDIN", record);
    env.set("FAKE_FFMPEG_SCRIPT", QString("stdin\nwrite"));
    source("a.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "open-empty\n");
    EXPECT_EQ(c->statuses(), QStringList({"Successful"}));
}

TEST_F(ConversionRunTest, AnEncoderThatIgnoresTerminateIsKilledAfterTheGrace)
{
    const FileEntryPtr a = source("a.wav");
    source("b.wav");
    // Ignoring the signal comes before the report, so once 50% shows the terminate request is sure
    // to have no effect. The write comes earlier too, so that there is a partial file to remove.
    special("a.wav", "ignore-term\nwrite\n" + kReport + "hang");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(a, "50%"));
    controller().StopConvert();
    EXPECT_THAT(test::childProcesses(), Not(IsEmpty())) << "Stop asks and returns; the lane keeps the grace";
    // The run counts as going on until the encoder is really gone, so a new Start is still
    // refused.
    EXPECT_TRUE(controller().isConverting());
    ASSERT_TRUE(waitForQuestion());
    EXPECT_THAT(test::childProcesses(), IsEmpty()) << "killed once the grace was over";
    EXPECT_EQ(c->statuses(), QStringList({"Failed", ""}));
    // The row ends as stopped even though the encoder had to be killed and did not exit by itself.
    EXPECT_EQ(a->rowStatus(), RowStatus::stoppedMidway());
    EXPECT_THAT(outputs(), IsEmpty());
}

TEST_F(ConversionRunTest, AnEncoderKilledByASignalFailsItsRowAndLeavesNoPartialFile)
{
    // The file is written before the crash, so an empty folder at the end proves that it was
    // removed.
    env.set("FAKE_FFMPEG_SCRIPT", kReport + "write\ncrash SEGV");
    source("a.wav");
    source("b.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Failed", "Failed"}));
    EXPECT_THAT(outputs(), IsEmpty());
}

TEST_F(ConversionRunTest, AFailedRowRemovesOnlyTheFileItsEncoderCreated)
{
    // Takes the name a.mp3 before the run, so the row is given a (1).mp3 and its clean-up must
    // remove that one alone.
    env.writeFile(out + "/a.mp3", "an earlier result");
    env.set("FAKE_FFMPEG_SCRIPT", QString("write\nexit 1"));
    source("a.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(invocations().value(0).last(), out + "/.a (1).mp3.part");
    EXPECT_THAT(outputs(), ElementsAre("a.mp3"));
    QFile kept(out + "/a.mp3");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The name alone would not show that the file had been overwritten, so its content is compared
    // too.
    EXPECT_EQ(kept.readAll(), "an earlier result");
}

TEST_F(ConversionRunTest, TheEncoderIsGivenTheChosenSettingsAndNeverWritesOverItsSource)
{
    // With VBR off the chosen bit rate is what counts: 128000 arrives as the value of -ab.
    controller().setIsVBR(false);
    controller().setCurQuality(EncoderSettings::Quality::Low);
    controller().setCurBitrate(128000);
    controller().setCurChannel(1);
    controller().setCurSampleRate(22050);
    // A source that is itself an MP3 in the output folder.
    const QString mp3 = env.writeFile(out + "/a.mp3", "not read by the fake encoder");
    // The source itself occupies a.mp3, so the output becomes a (1).mp3. This matters because -y
    // lets ffmpeg overwrite without asking.
    c->addEntry(mp3, 100);
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    // The whole list is compared, so the order of the arguments is fixed as well; the output has
    // to stay last.
    EXPECT_EQ(invocations().value(0),
              QStringList({"-i", mp3, "-acodec", "libmp3lame", "-ar", "22050", "-ac", "1", "-b", "256000", "-ab",
                           "128000", "-y", "-vn", "-map_metadata", "-1", "-id3v2_version", "0", "-f", "mp3",
                           out + "/.a (1).mp3.part"}));
}

TEST_F(ConversionRunTest, ReportsStillBufferedAtTheExitComeBeforeTheFinalStatus)
{
    const QString pids = env.root() + "/pids";
    // The fake encoder records process numbers here, so that the process left behind can be found
    // at the end.
    env.set("FAKE_FFMPEG_PIDS", pids);
    source("a.wav");
    source("b.wav");
    // The first encoder leaves a process behind that holds both pipes open; waiting for their
    // end would hold the run up for a minute.
    special("a.wav", "grandchild 60\nwrite\n" + kReport + "exit 0");
    // The other row reports 30 of its 100 seconds, so its percentage cannot be mistaken for the
    // first row's.
    env.set("FAKE_FFMPEG_SCRIPT", "write\nerr size= 1kB time=00:00:30.00 x\\r\nexit 0");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    // The report is the last thing sent before the exit and must still be read, and shown before
    // the final status.
    EXPECT_THAT(history(0), ElementsAre("50%", "Successful"));
    EXPECT_THAT(history(1), ElementsAre("30%", "Successful"));

    // The process left behind is no child of this one and would live on for its minute, so it is
    // ended here.
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    for (const QByteArray& line : file.readAll().split('\n'))
        test::killStray(static_cast<pid_t>(line.toLong()));
}

TEST_F(ConversionRunTest, AnOutputFolderChosenDuringTheRunAppliesFromTheNextRow)
{
    const QString proceed = env.root() + "/proceed";
    const FileEntryPtr a = source("a.wav");
    source("b.wav");
    // The first encoder waits until the file proceed exists, which keeps its row running while the
    // folder is changed.
    special("a.wav", "write\n" + kReport + "wait-for " + proceed);
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(a, "50%"));
    const QString other = env.root() + "/other folder";
    QDir().mkpath(other);
    // Set directly, because SetOutputDir refuses to change the folder while a run is going on.
    controller().setOutputDir(other);
    env.writeFile(proceed);
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Successful", "Successful"}));
    // The first row's place was settled when it started, so its file still lands in the old
    // folder.
    EXPECT_TRUE(QFileInfo::exists(out + "/a.mp3"));
    EXPECT_TRUE(QFileInfo::exists(other + "/b.mp3"));
}

TEST_F(ConversionRunTest, AbortEndsTheRunForGoodAndStillHandsOverItsEnd)
{
    const FileEntryPtr a = source("a.wav");
    source("b.wav");
    source("c.wav");
    special("a.wav", kReport + "write\nhang");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(a, "50%"));
    controller().AbortConversion();
    // The worker has to be finished here; the last status and the question reach the UI thread in
    // the wait further down.
    controller().waitForWorker();
    EXPECT_EQ(invocations().size(), 1) << "no row starts after the abort";
    EXPECT_THAT(test::childProcesses(), IsEmpty());
    ASSERT_TRUE(waitForQuestion());
    // Only the row that was running fails. The two behind it stay blank, as after a Stop.
    EXPECT_EQ(c->statuses(), QStringList({"Failed", "", ""}));
    EXPECT_THAT(outputs(), IsEmpty());
}

TEST_F(ConversionRunTest, ClosingTheMainWindowMidRunStopsTheEncoderAndExits)
{
    const FileEntryPtr a = source("a.wav");
    source("b.wav");
    special("a.wav", kReport + "write\nhang");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(a, "50%"));
    // Any window but the preferences window takes the path that aborts the run and asks the
    // application to exit with 0.
    EXPECT_TRUE(controller().windowShouldClose(c->mainWindow));
    EXPECT_EQ(c->application.exitStatus, 0);
    // As the program's end does, once the window has gone.
    controller().waitForWorker();
    EXPECT_EQ(invocations().size(), 1);
    EXPECT_THAT(test::childProcesses(), IsEmpty());
    EXPECT_THAT(outputs(), IsEmpty());
}

TEST_F(ConversionRunTest, DestroyingTheControllerMidRunStopsTheEncoder)
{
    const FileEntryPtr a = source("a.wav");
    special("a.wav", kReport + "write\nhang");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(a, "50%"));
    c.reset();
    // Checked with no wait, so the destructor may return only after the encoder has ended and its
    // partial file is gone.
    EXPECT_THAT(test::childProcesses(), IsEmpty());
    EXPECT_THAT(outputs(), IsEmpty());
}

} // namespace

namespace {

// Adds the full status behind the word in the column, and a listing that also shows hidden files.
class ConversionRunReasonsTest : public ConversionRunTest {
protected:
    // A row without any status reads as an empty one, so a comparison fails plainly instead of
    // throwing.
    RowStatus statusOf(const FileEntryPtr& entry) const { return entry->rowStatus().value_or(RowStatus{}); }
    QStringList everything() const
    {
        // Includes hidden files, so a leftover .part file shows up here though outputs() would
        // miss it. Folders are left out.
        return QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(ConversionRunReasonsTest, EveryFailedRowSaysWhyInOneLine)
{
    // The first message names the cause and the second is only a general closing line. The reason
    // keeps the end of the first, without the bracketed prefix and the file name.
    env.set("FAKE_FFMPEG_SCRIPT",
            QString("write\nerr [mp3 @ 0x55d0] Error writing trailer of x: No space left on device\\n"
                    "err Conversion failed!\\n\nexit 1"));
    const FileEntryPtr gone = source("gone.wav");
    const FileEntryPtr full = source("full.wav");
    const FileEntryPtr crash = source("crash.wav");
    QFile::remove(gone->fileName());
    // Three ways to fail in one run: a source that is gone, an encoder that reports an error and
    // exits with 1, and one killed by a signal.
    special("crash.wav", "crash SEGV");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Failed", "Failed", "Failed"})) << "the column shows no more than that";
    EXPECT_EQ(statusOf(gone).reason, "No such file or directory");
    EXPECT_EQ(statusOf(full).reason, "No space left on device");
    EXPECT_EQ(statusOf(crash).reason, "the encoder was killed by SIGSEGV");
    // The reason is cut to one line, but the encoder's full text stays with the entry.
    EXPECT_TRUE(full->encoderOutput().contains("Error writing trailer")) << full->encoderOutput().toStdString();
    EXPECT_TRUE(full->outputPath().isEmpty());
    EXPECT_THAT(everything(), IsEmpty()) << "no partial file is left";
}

TEST_F(ConversionRunReasonsTest, AnEncoderThatCannotStartOrAFolderThatCannotBeWrittenIsNamed)
{
    QFile::remove(env.bundle() + "/ffmpeg");
    const FileEntryPtr a = source("a.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    // The same system error as for a missing source, so the text has to say that the encoder is
    // what was not found.
    EXPECT_EQ(statusOf(a).reason, "cannot start the encoder: No such file or directory");
    EXPECT_THAT(everything(), IsEmpty());

    // A folder no row could write into refuses the Start itself, with the reason, before any row runs.
    const QString file = env.writeFile(env.root() + "/a file");
    // The parent is a plain file, so no folder can be created under it.
    controller().setOutputDir(file + "/mp3");
    controller().StartConvert();
    EXPECT_FALSE(controller().isConverting());
    // A refused Start gives a notice, not the end-of-run question.
    ASSERT_EQ(c->application.notices.size(), 1);
    EXPECT_EQ(c->application.notices.front().informativeText.toStdString(),
              ("The output folder " + file + "/mp3 cannot be created. Choose another output folder.").toStdString());
}

// Exit status 0 alone does not make a success: the write error among the encoder's messages has to
// fail the row.
TEST_F(ConversionRunReasonsTest, AnEncoderThatExitsZeroAfterFailingToWriteFailsItsRow)
{
    // ffmpeg 5.1 does this when the disk fills as it writes the trailer.
    env.set("FAKE_FFMPEG_SCRIPT",
            "write\n" + kReport
                + "err av_interleaved_write_frame(): No space left on device\\n"
                  "[mp3 @ 0x55d0] Error writing trailer of /out/.a.mp3.part: No space left on device\\n\nexit 0");
    const FileEntryPtr a = source("a.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(statusOf(a), RowStatus::failed("No space left on device"));
    EXPECT_THAT(everything(), IsEmpty()) << "the cut-short file never gets a final name";
}

TEST_F(ConversionRunReasonsTest, ASuccessfulRowKeepsTheFirstProblemAsAWarning)
{
    // One message comes before the report and one after it, so the test can tell the first problem
    // from the last.
    env.set("FAKE_FFMPEG_SCRIPT", "err [mp3float @ 0x5] Header missing\\n" + kReport
                                      + "err Error while decoding stream #0:0: Invalid data found\\n\nwrite");
    // The report's 50 s is where these end; the last one was timed at twice that.
    const FileEntryPtr damaged = source("damaged.mp3", 50);
    // The control row: same length and report but no messages, so it must carry no warning.
    const FileEntryPtr clean = source("clean.wav", 50);
    const FileEntryPtr cut = source("cut.mp3", 100);
    special("clean.wav", kReport + "write");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    // The later decoding error is dropped; only the first message is kept.
    EXPECT_EQ(statusOf(damaged), RowStatus::successful("Header missing"));
    EXPECT_EQ(statusOf(clean), RowStatus::successful());
    EXPECT_EQ(statusOf(cut).text(), "Successful");
    // The report stops at 50 of 100 seconds, written as 0:50 of 1:40. That warning comes before
    // the encoder's own message.
    EXPECT_EQ(statusOf(cut).warnings, QStringList({"the source ended at 0:50 of 1:40", "Header missing"})) << "each part on its own";
    EXPECT_EQ(damaged->outputPath(), out + "/damaged.mp3");
    EXPECT_THAT(everything(), ElementsAre("clean.mp3", "cut.mp3", "damaged.mp3"));
}

// Runs two conversions at once and counts the encoders started. On a machine with one processor
// its tests are skipped.
class ConversionLanesRunTest : public ConversionRunReasonsTest {
protected:
    void SetUp() override
    {
        // Goes first because it makes the controller whose settings are changed below.
        ConversionRunReasonsTest::SetUp();
        if (platform::processorCount() < 2)
            GTEST_SKIP() << "one processor: a run converts one file at a time";
        controller().changeSettingsForThisProcess([](app::Settings& settings) { settings.simultaneousConversions = 2; });
        // Set after the controller is made but before any run, which is early enough: each encoder
        // gets its environment when it starts.
        env.set("FAKE_FFMPEG_PIDS", pids);
    }

    // Encoders started so far: one line each, written whole, where the argument log of two
    // encoders at once may interleave.
    int encoderStarts() const
    {
        QFile file(pids);
        // Before the first encoder starts there is no file, which counts as 0.
        return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
    }

    QString pids = env.root() + "/pids";
};

TEST_F(ConversionLanesRunTest, TwoRowsRunAtOnceAndTheNextStartsInListOrder)
{
    const QString go = env.root() + "/go";
    // Both encoders are held until the file go exists, so neither can make room for a third while
    // they are being counted.
    env.set("FAKE_FFMPEG_SCRIPT", "write\n" + kReport + "wait-for " + go);
    const FileEntryPtr a = source("a.wav");
    const FileEntryPtr b = source("b.wav");
    source("c.wav");
    source("d.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(a, "50%"));
    ASSERT_TRUE(waitForStatus(b, "50%"));
    // Gives a wrongly started third row the chance to show itself before the count.
    test::drainEvents();
    EXPECT_EQ(encoderStarts(), 2) << "no third encoder while two run";
    EXPECT_EQ(c->statuses().mid(2), QStringList({"", ""}));
    // The file stays, so the third and fourth encoders find it at once and do not wait.
    env.writeFile(go);
    ASSERT_TRUE(waitForQuestion());
    test::drainEvents();
    EXPECT_EQ(c->statuses(), QStringList({"Successful", "Successful", "Successful", "Successful"}));
    // Two lanes finish, but only the last one to do so may bring up the question.
    EXPECT_EQ(c->application.alerts.size(), 1) << "the end of the run comes once";
    EXPECT_THAT(everything(), ElementsAre("a.mp3", "b.mp3", "c.mp3", "d.mp3"));
}

TEST_F(ConversionLanesRunTest, StopEndsEveryRunningRowAndStartsNoOther)
{
    // Neither encoder ends by itself, so both rows can only finish through the Stop.
    env.set("FAKE_FFMPEG_SCRIPT", "write\n" + kReport + "hang");
    const FileEntryPtr a = source("a.wav");
    const FileEntryPtr b = source("b.wav");
    source("c.wav");
    source("d.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(a, "50%"));
    ASSERT_TRUE(waitForStatus(b, "50%"));
    controller().StopConvert();
    // Stop only asks: the lanes end their encoders, within the grace.
    EXPECT_TRUE(test::waitUntil([] { return test::childProcesses().isEmpty(); })) << "an encoder outlived Stop";
    ASSERT_TRUE(waitForQuestion());
    controller().waitForWorker();
    test::drainEvents();
    EXPECT_EQ(c->statuses(), QStringList({"Failed", "Failed", "", ""}));
    EXPECT_EQ(statusOf(a).reason, "stopped");
    EXPECT_EQ(statusOf(b).reason, "stopped");
    // Still the two from before the Stop: a lane whose row was stopped must not take the next one
    // from the list.
    EXPECT_EQ(encoderStarts(), 2);
    EXPECT_EQ(c->application.alerts.size(), 1);
    EXPECT_THAT(everything(), IsEmpty());
}

TEST_F(ConversionLanesRunTest, EndingTheRunTakesEveryEncoderWithIt)
{
    // Closing the window ends the run with the grace; a second interrupt kills at once.
    env.set("FAKE_FFMPEG_SCRIPT", "write\n" + kReport + "ignore-term\nhang");
    const FileEntryPtr a = source("a.wav");
    const FileEntryPtr b = source("b.wav");
    source("c.wav");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(a, "50%"));
    ASSERT_TRUE(waitForStatus(b, "50%"));
    controller().KillConversion(std::chrono::seconds(10));
    // Checked straight after the call, so KillConversion must return only once both encoders are
    // gone, though they ignore the terminate request.
    EXPECT_THAT(test::childProcesses(), IsEmpty());
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Failed", "Failed", ""}));
    EXPECT_EQ(statusOf(a).reason, "stopped");
    EXPECT_THAT(everything(), IsEmpty()) << "the killed rows' partial files are removed";

    // The second run's encoders obey the terminate request, so closing the window can end them by
    // asking.
    env.set("FAKE_FFMPEG_SCRIPT", "write\n" + kReport + "hang");
    controller().StartConvert();
    ASSERT_TRUE(waitForStatus(a, "50%"));
    ASSERT_TRUE(waitForStatus(b, "50%"));
    EXPECT_TRUE(controller().windowShouldClose(c->mainWindow));
    // windowShouldClose does not wait for the lanes, so the test does, as the program does at its
    // end.
    controller().waitForWorker();
    EXPECT_THAT(test::childProcesses(), IsEmpty());
    // Two encoders in each of the two runs; the third row was not started in either.
    EXPECT_EQ(encoderStarts(), 4);
    EXPECT_THAT(everything(), IsEmpty());
}

TEST_F(ConversionLanesRunTest, RowsWithOneNameInOneRunGetDistinctOutputs)
{
    QDir().mkpath(sources + "/x");
    QDir().mkpath(sources + "/y");
    QDir().mkpath(sources + "/z");
    // Three folders and three extensions but one base name, so all three rows want a.mp3. With two
    // rows running at once a name must count as taken while its file is still being written, or
    // both would choose the same one.
    source("x/a.wav");
    source("y/a.ogg");
    source("z/a.flac");
    controller().StartConvert();
    ASSERT_TRUE(waitForQuestion());
    EXPECT_EQ(c->statuses(), QStringList({"Successful", "Successful", "Successful"}));
    // The names are compared as a set of files, because which row gets which number depends on the
    // order in which the lanes start.
    EXPECT_THAT(everything(), ElementsAre("a (1).mp3", "a (2).mp3", "a.mp3"));
}

} // namespace
