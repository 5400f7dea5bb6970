// A run started from the real toolbar: the toolbar and pop-ups while it goes, its progress bars,
// and the question at its end.
#include "GuiTestSupport.h"

#include "desktop/ConversionTableModel.h"
#include "desktop/DesktopWorkspace.h"
#include "desktop/MessageBoxAlert.h"
#include "desktop/RunProgressView.h"
#include "support/ChildProcesses.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>

#include <string_view>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These tests share one pattern. They arm a handler for the closing question, trigger Start, wait
// until row 0 shows 50%, look at the window, then create the gate file and wait for the run to
// end. While the gate is missing the fake encoder stays held, so checks in the middle of a run
// don't depend on timing.
class EndOfRunTest : public test::WindowTest {
protected:
    QString gate;

    void SetUp() override
    {
        env.useRealTool(QStringLiteral("mediainfo"));
        env.useFakeTool(QStringLiteral("ffmpeg"));
        // Each encode reports half its length done, then waits for the test to let it finish.
        gate = env.root() + "/gate";
        // The script has three steps split by real newlines, while the doubled backslash leaves
        // the two characters \r inside the first. The sources are mostly generated with length 2,
        // so a reported time of 1.00 comes out as the 50% the tests wait for.
        env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("err size=N/A time=00:00:01.00 bitrate=N/A\\r\nwait-for %1\nwrite").arg(gate));
        restart();
    }

    // Reads what the table view's own model displays in its third column, so the tests compare the
    // words the user sees and not the controller's state.
    QString status(int row) const
    {
        const QAbstractItemModel& model = *child<QTableView>("tableView").model();
        return model.index(row, 2).data().toString();
    }
};

// Filled in by the handler while the box is still open. The asked flag lets a test wait for the
// box and tells an absent question from one with empty texts.
struct Question {
    bool asked = false;
    QString text;
    QString informativeText;
    QStringList buttons;
    QString defaultButton;
};

// Answers the next question with the button titled answer, noting what it asked.
void answerNextQuestion(Question& question, const QString& answer)
{
    // The handler runs after this function has returned. It therefore copies answer but holds
    // question by reference, so the caller's Question must live until the box has been answered.
    // Everything is noted before the click, since the click closes the box.
    test::onNextModal<QMessageBox>([&question, answer](QMessageBox& box) {
        question.asked = true;
        question.text = box.text();
        question.informativeText = box.informativeText();
        for (QAbstractButton* button : box.buttons())
            question.buttons.append(button->text());
        question.defaultButton = box.defaultButton() ? box.defaultButton()->text() : QString();
        // The match is on the exact button text. If no button bears it, nothing is clicked and the
        // box stays open, so the caller's wait for the end of the run fails.
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == answer)
                button->click();
        }
    });
}

TEST_F(EndOfRunTest, TheToolbarFollowsTheRunAndTheQuestionOpensTheFolderOnYes)
{
    const QStringList files = {test::generateAudio(env.root() + "/media/a.wav", 2),
                               test::generateAudio(env.root() + "/media/b.wav", 2)};
    controller().AddSourceFiles(files, false);
    ASSERT_EQ(controller().arrayData.size(), 2);

    // Set up before Start, like the answer to the question, so that the folder opened on Yes is
    // caught however soon it comes.
    test::UrlCatcher opened;
    Question question;
    answerNextQuestion(question, "Yes");
    child<QAction>("actionStartConvert").trigger();
    // At 50% the first encoder has reported its progress and is held at the gate, so the run can't
    // end while the toolbar is checked.
    ASSERT_TRUE(test::waitUntil([&] { return status(0) == "50%"; })) << status(0).toStdString();
    // The same cell gives its progress twice: as the text "50%" for display and as the number 50
    // under PercentRole.
    EXPECT_EQ(child<QTableView>("tableView").model()->index(0, 2).data(desktop::ConversionTableModel::PercentRole), 50);

    test::spinEventLoop();
    EXPECT_FALSE(child<QAction>("actionAddFiles").isEnabled());
    EXPECT_FALSE(child<QAction>("actionRemoveFiles").isEnabled());
    EXPECT_FALSE(child<QAction>("actionStartConvert").isEnabled());
    EXPECT_TRUE(child<QAction>("actionStopConvert").isEnabled());
    for (const char* popUp : {"cbbCbrVbr", "cbbQuality", "cbbChannel", "cbbSampleRate"})
        EXPECT_FALSE(child<QComboBox>(popUp).isEnabled()) << popUp;

    // Opening for writing creates the file, and the temporary closes it again at the end of the
    // statement. The encoders wait for the file to be there, so it can stay empty.
    QFile(gate).open(QIODevice::WriteOnly);
    // Both conditions are needed: asked is set inside the handler, before the button is clicked,
    // when the run may not yet count as over.
    ASSERT_TRUE(test::waitUntil([&] { return question.asked && !controller().isConverting(); }));
    test::spinEventLoop();
    EXPECT_EQ(question.text, "Conversion finished!");
    EXPECT_EQ(question.informativeText, "Conversion finished! Open the output folder?");
    EXPECT_EQ(question.buttons, QStringList({"Yes", "No"}));
    EXPECT_EQ(question.defaultButton, "Yes");
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls.first(), QUrl::fromLocalFile(controller().outputDir()));
    EXPECT_EQ(status(0), "Successful");
    EXPECT_EQ(status(1), "Successful");

    EXPECT_TRUE(child<QAction>("actionStartConvert").isEnabled());
    EXPECT_FALSE(child<QAction>("actionStopConvert").isEnabled());
    for (const char* popUp : {"cbbCbrVbr", "cbbQuality", "cbbChannel", "cbbSampleRate"})
        EXPECT_TRUE(child<QComboBox>(popUp).isEnabled()) << popUp;
}

// However the run ended, the question is the Part's, the status bar says what the run did while it
// is asked, and Yes opens the folder the files went into.
TEST_F(EndOfRunTest, TheQuestionLeavesTheOutcomeInViewAndYesOpensWhereTheFilesWent)
{
    enum class Run { Whole, StoppedInTheFirstRow, AllUpToDate, BesideTheSources };
    const QString album = env.root() + "/media/Album";
    const QString out = controller().outputDir();
    // Each case has two rows. When stopped, the first row is held at the gate and counts as
    // stopped, and the second has not begun, which gives "0 converted, 1 stopped, 1 not
    // converted". The folder to be opened is the output folder, except where the MP3s go beside
    // their sources in the album.
    const struct {
        const char* name;
        Run run;
        const char* outcome;
        QString opened;
    } cases[] = {
        {"every row converted", Run::Whole, "Finished: 2 converted", out},
        {"stopped", Run::StoppedInTheFirstRow, "Stopped: 0 converted, 1 stopped, 1 not converted", out},
        {"every row skipped", Run::AllUpToDate, "Finished: 0 converted, 2 up to date", out},
        {"beside the sources", Run::BesideTheSources, "Finished: 2 converted", album},
    };
    const QStringList files = {test::generateAudio(album + "/a.wav", 2), test::generateAudio(album + "/b.wav", 2)};
    controller().AddSourceFiles(files, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no MP3s in either place and with the gate shut. Otherwise the
        // files of the first case would still be there for the later ones, and its open gate would
        // let the encoder finish in the stopped case before Stop is triggered.
        QDir(out).removeRecursively();
        for (const char* name : {"a.mp3", "b.mp3"})
            QFile::remove(album + "/" + name);
        QFile::remove(gate);
        controller().changeSettings([&](app::Settings& settings) {
            settings.outputBesideSource = c.run == Run::BesideTheSources;
            settings.existingOutput = c.run == Run::AllUpToDate ? encoding::ExistingOutput::Skip : encoding::ExistingOutput::Number;
        });
        // The output folder was removed above, so it's made again here. With Skip set, a file of
        // the right name holding just "ID3" is enough for its row to count as up to date.
        if (c.run == Run::AllUpToDate) {
            QDir().mkpath(out);
            for (const char* name : {"a.mp3", "b.mp3"})
                env.writeFile(out + "/" + name, "ID3");
        }
        if (c.run != Run::StoppedInTheFirstRow)
            QFile(gate).open(QIODevice::WriteOnly);

        test::UrlCatcher opened;
        QString shown;
        bool inView = false;
        Question question;
        // answerNextQuestion() isn't enough here: the status label has to be read, and its place
        // compared with the box's, while the question is still on the screen.
        test::onNextModal<QMessageBox>([&](QMessageBox& box) {
            const QLabel& outcome = *mainWindow().findChild<QLabel*>("runStatus");
            shown = outcome.text();
            // The label's position is relative to its parent, while the frame of a top-level box
            // is in screen coordinates. Both must be in the same system before they can be tested
            // for overlap.
            const QRect label(outcome.mapToGlobal(QPoint(0, 0)), outcome.size());
            inView = outcome.isVisible() && !box.frameGeometry().intersects(label);
            question.asked = true;
            question.text = box.text();
            question.informativeText = box.informativeText();
            for (QAbstractButton* button : box.buttons()) {
                if (button->text() == "Yes")
                    button->click();
            }
        });
        child<QAction>("actionStartConvert").trigger();
        if (c.run == Run::StoppedInTheFirstRow) {
            ASSERT_TRUE(test::waitUntil([&] { return status(0) == "50%"; }));
            // Gives the window a turn of the event loop to take in that a run is going, before
            // Stop is triggered.
            test::spinEventLoop();
            child<QAction>("actionStopConvert").trigger();
        }
        ASSERT_TRUE(test::waitUntil([&] { return question.asked && !controller().isConverting(); }));
        EXPECT_EQ(question.text, "Conversion finished!");
        EXPECT_EQ(question.informativeText, "Conversion finished! Open the output folder?");
        EXPECT_EQ(shown.toStdString(), c.outcome);
        EXPECT_TRUE(inView) << "the question covers the outcome";
        ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
        EXPECT_EQ(opened.urls.first(), QUrl::fromLocalFile(c.opened));
        // A watch left over from this case would refer to locals that end with this pass of the
        // loop, and could also answer the next case's question in place of its own handler.
        qDeleteAll(QCoreApplication::instance()->findChildren<QTimer*>(QStringLiteral("modalWatch")));
    }
}

// A mirror brought up to date in the window: its rows say what became of each MP3, and the status
// bar sums it up, the MP3s its prune removed included.
TEST_F(EndOfRunTest, AMirrorsRowsSayWhatBecameOfEachMp3AndTheStatusBarSumsItUp)
{
    // Real MP3s are needed here: the second run has to retag one, move one and remove one that the
    // first run made. The gate plays no part in this test.
    env.useRealTool(QStringLiteral("ffmpeg"));
    const QString library = env.root() + "/media/Library";
    for (const char* name : {"a", "b", "c", "d"})
        test::generateAudio(library + "/Album/" + name + ".flac", 1);
    controller().changeSettings([](app::Settings& settings) {
        settings.outputLayout = {encoding::OutputLayout::Kind::Tree, {}};
        settings.existingOutput = encoding::ExistingOutput::Skip;
        settings.pruneOrphans = true;
    });
    // Empties the list and adds the folder again, so that each run sees the files as they now are
    // on disk. It returns the status bar's text as it stood while the question was open, then
    // answers No.
    const auto runOver = [&](const QString& folder) {
        child<QTableView>("tableView").selectAll();
        child<QAction>("actionRemoveFiles").trigger();
        controller().AddSourceFiles({folder}, false);
        Question question;
        QString shown;
        test::onNextModal<QMessageBox>([&](QMessageBox& box) {
            shown = mainWindow().findChild<QLabel*>("runStatus")->text();
            question.asked = true;
            for (QAbstractButton* button : box.buttons()) {
                if (button->text() == "No")
                    button->click();
            }
        });
        child<QAction>("actionStartConvert").trigger();
        // An ASSERT would not compile in this lambda, because it returns without a value and the
        // lambda returns a QString. The long limit leaves time for real encoding.
        EXPECT_TRUE(test::waitUntil([&] { return question.asked && !controller().isConverting(); },
                                    std::chrono::seconds(120)));
        return shown;
    };
    EXPECT_EQ(runOver(library), "Finished: 4 converted");

    // A tag fixed, a file renamed, one gone, one as it was.
    QProcess mutagen;
    // Changes only the title tag of a.flac and leaves its audio alone, so its MP3 needs new tags
    // but no new encoding.
    mutagen.start(QStringLiteral("/usr/bin/python3"),
                  {"-c", "import sys\nfrom mutagen.flac import FLAC\nf = FLAC(sys.argv[1])\nf['TITLE'] = ['Fixed']\nf.save()",
                   library + "/Album/a.flac"});
    ASSERT_TRUE(mutagen.waitForFinished(60000) && mutagen.exitCode() == 0);
    ASSERT_TRUE(QFile::rename(library + "/Album/b.flac", library + "/Album/b renamed.flac"));
    ASSERT_TRUE(QFile::remove(library + "/Album/c.flac"));
    // The counts follow the changes: a had its tag fixed, b was renamed and its MP3 moved, c is
    // gone and its MP3 was pruned, and d is as it was. Nothing is encoded again, hence 0
    // converted.
    EXPECT_EQ(runOver(library), "Finished: 0 converted, 1 tags updated, 1 moved, 1 removed, 1 up to date");
    // There are three rows, not four: c.flac is no longer in the folder, so its removal shows in
    // the summary but has no row.
    const QStringList rows{status(0), status(1), status(2)};
    EXPECT_EQ(rows, (QStringList{"Tags updated", "Moved", "Skipped"})) << "a, b renamed, d";
    EXPECT_EQ(QDir(controller().outputDir() + "/Album").entryList(QDir::Files), (QStringList{"a.mp3", "b renamed.mp3", "d.mp3"}));
}

// A question that would come up over the status bar (a small window, a large scale) stands above it.
TEST_F(EndOfRunTest, AnAlertStandsAboveTheWindowsStatusBar)
{
    QMessageBox box(QMessageBox::Question, "Larkwave", "Conversion finished!", QMessageBox::Yes | QMessageBox::No, &mainWindow());
    box.show();
    test::drainEvents();
    const QWidget& bar = *mainWindow().statusBar();
    const QRect barArea(bar.mapToGlobal(QPoint(0, 0)), bar.size());
    // Puts the box across the top edge of the bar. With a frame 200 high and the bar's top at 700,
    // the box starts at 600 and reaches to about 800. The ASSERT that follows makes sure there is
    // an overlap to be cleared.
    box.move(box.frameGeometry().x(), barArea.top() - box.frameGeometry().height() / 2);
    ASSERT_TRUE(box.frameGeometry().intersects(barArea));
    desktop::keepStatusBarInView(box);
    EXPECT_FALSE(box.frameGeometry().intersects(barArea));
    // Moving the box up must not push its title bar off the top of the screen.
    EXPECT_GE(box.frameGeometry().top(), mainWindow().screen()->availableGeometry().top());
}

// Pause is there only during a run, says Resume while the run is held, and the status bar and the
// title say so; a run resumed ends as any other.
TEST_F(EndOfRunTest, PauseHoldsTheRunAndResumeLetsItGoOn)
{
    controller().AddSourceFiles({test::generateAudio(env.root() + "/media/a.wav", 2)}, false);
    QAction& pause = child<QAction>("actionPauseConvert");
    test::spinEventLoop();
    EXPECT_FALSE(pause.isEnabled()) << "nothing to pause";
    Question question;
    answerNextQuestion(question, "No");
    child<QAction>("actionStartConvert").trigger();
    ASSERT_TRUE(test::waitUntil([&] { return status(0) == "50%"; }));
    test::spinEventLoop();
    EXPECT_TRUE(pause.isEnabled());
    EXPECT_EQ(pause.text(), "&Pause");

    pause.trigger();
    EXPECT_TRUE(controller().isPaused());
    EXPECT_EQ(pause.text(), "&Resume");
    EXPECT_EQ(layout->runProgress().text(), "Paused: converting 1 of 1 · 50 %");
    EXPECT_TRUE(mainWindow().windowTitle().startsWith("50 %, paused")) << mainWindow().windowTitle().toStdString();
    // With the gate open, an encoder still running would finish at once. That the run is still
    // going at 50% after 300 ms shows that the encoder itself is held, and not just the display.
    QFile(gate).open(QIODevice::WriteOnly);
    test::spinEventLoop(300);
    EXPECT_TRUE(controller().isConverting()) << "the held encoder went on";
    EXPECT_EQ(status(0), "50%");

    // The same action resumes the run. The gate is already open, so nothing more is needed for the
    // row to finish.
    pause.trigger();
    EXPECT_FALSE(controller().isPaused());
    EXPECT_EQ(pause.text(), "&Pause");
    ASSERT_TRUE(test::waitUntil([&] { return question.asked && !controller().isConverting(); }));
    test::spinEventLoop();
    EXPECT_EQ(status(0), "Successful");
    EXPECT_FALSE(pause.isEnabled());
}

// A file handed over during a run joins the list once the question is answered, not before: the
// outcome beside the question is that of the rows the run had.
TEST_F(EndOfRunTest, FilesThatCameDuringTheRunAreAddedOnceTheQuestionIsAnswered)
{
    controller().AddSourceFiles({test::generateAudio(env.root() + "/media/a.wav", 2)}, false);
    const QString later = test::generateAudio(env.root() + "/media/later.wav", 2);
    child<QAction>("actionStartConvert").trigger();
    ASSERT_TRUE(test::waitUntil([&] { return status(0) == "50%"; }));
    layout->openHandedFiles({later});
    // The notice about the handed files is a message box too. It's closed before the next watch is
    // set, so that it can't be mistaken for the question.
    QMessageBox* notice = mainWindow().findChild<QMessageBox*>("notice");
    ASSERT_TRUE(notice);
    notice->close();
    test::drainEvents();

    // The row count is taken inside the handler, at the moment of the question: 1 then, and 2 once
    // the box has gone. A value still at -1 would mean that the question never came.
    int rowsAtTheQuestion = -1;
    QString outcome;
    test::onNextModal<QMessageBox>([&](QMessageBox& box) {
        rowsAtTheQuestion = static_cast<int>(controller().arrayData.size());
        outcome = layout->runProgress().text();
        box.reject();
    });
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::waitUntil([&] {
        test::spinEventLoop();
        return controller().arrayData.size() == 2;
    }));
    EXPECT_EQ(rowsAtTheQuestion, 1);
    EXPECT_EQ(outcome, "Finished: 1 converted");
    EXPECT_EQ(controller().arrayData.last()->fileTitle(), "later.wav");
}

// The gate is never opened here, so the encoder can't finish by itself and the row's end must come
// from Stop.
TEST_F(EndOfRunTest, StopMarksTheRowFailedAndNoOpensNothing)
{
    controller().AddSourceFiles({test::generateAudio(env.root() + "/media/a.wav", 2)}, false);
    test::UrlCatcher opened;
    Question question;
    answerNextQuestion(question, "No");
    child<QAction>("actionStartConvert").trigger();
    ASSERT_TRUE(test::waitUntil([&] { return status(0) == "50%"; }));
    test::spinEventLoop();
    child<QAction>("actionStopConvert").trigger();
    ASSERT_TRUE(test::waitUntil([&] { return question.asked && !controller().isConverting(); }));
    // Lets pending events run first, so that a folder opened late would still be caught by the
    // check below.
    test::drainEvents();
    EXPECT_EQ(status(0), "Failed");
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(EndOfRunTest, ASecondStartShowsEveryRowClearedBeforeAnyRowRuns)
{
    controller().AddSourceFiles({test::generateAudio(env.root() + "/media/a.wav", 2),
                                 test::generateAudio(env.root() + "/media/b.wav", 2)},
                                false);
    // Opened before Start, so the first run goes straight through without a halt at 50%.
    QFile(gate).open(QIODevice::WriteOnly);
    Question first;
    answerNextQuestion(first, "No");
    child<QAction>("actionStartConvert").trigger();
    ASSERT_TRUE(test::waitUntil([&] { return first.asked && !controller().isConverting(); }));
    test::drainEvents();
    ASSERT_EQ(status(1), "Successful");

    // This time every row waits at its start, so nothing of the new run can show yet.
    QFile::remove(gate);
    test::spinEventLoop();
    QAbstractItemModel& model = *child<QTableView>("tableView").model();
    QList<int> redrawn;
    // One signal may cover a span of rows, so the span is unrolled: a change from row 0 to row 1
    // adds both 0 and 1. The test then holds whether the rows are cleared together or one by one.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         for (int row = from.row(); row <= to.row(); ++row)
                             redrawn.append(row);
                     });
    child<QAction>("actionStartConvert").trigger();
    // No event loop turns between Start and these checks, so the old results must be cleared, and
    // the change signalled, within the trigger itself.
    EXPECT_EQ(status(0), "");
    EXPECT_EQ(status(1), "") << "the last run's result is gone before the first row starts";
    EXPECT_TRUE(redrawn.contains(0) && redrawn.contains(1)) << "and the cleared rows are drawn so";

    // The handler can be set after Start here because the shut gate keeps the run from reaching
    // its question.
    Question second;
    answerNextQuestion(second, "No");
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::waitUntil([&] { return second.asked && !controller().isConverting(); }));
    test::drainEvents();
    EXPECT_EQ(status(0), "Successful");
    EXPECT_EQ(status(1), "Successful");
}

TEST_F(EndOfRunTest, TickedTheFolderOpensWithoutAQuestionAndAFolderNothingOpensIsReported)
{
    controller().AddSourceFiles({test::generateAudio(env.root() + "/media/a.wav", 2)}, false);
    QFile(gate).open(QIODevice::WriteOnly);
    QCheckBox& withoutAsking = child<QCheckBox>("chkOpenDirectory");
    EXPECT_EQ(withoutAsking.text(), "&Open the output folder without asking");
    withoutAsking.click();

    test::UrlCatcher opened;
    bool asked = false;
    // No question is expected in the first run, so this watch would still be waiting afterwards.
    // It's deleted before the second run, where it would reject the box that has to be answered
    // Yes.
    test::onNextModal<QMessageBox>([&](QMessageBox& box) {
        asked = true;
        box.reject();
    });
    child<QAction>("actionStartConvert").trigger();
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls.first(), QUrl::fromLocalFile(controller().outputDir()));
    // A little more time after the folder has opened, so that a question that came late would
    // still be noticed.
    test::spinEventLoop(100);
    EXPECT_FALSE(asked);

    // Unticked, with no program that can open the folder: "Yes" is answered with a word.
    qDeleteAll(QCoreApplication::instance()->findChildren<QTimer*>(QStringLiteral("modalWatch")));
    withoutAsking.click();
    // The false command does nothing and exits with a failure, which stands for a program that
    // can't open the folder.
    layout->workspace().setOpener(QStandardPaths::findExecutable("false"));
    Question question;
    answerNextQuestion(question, "Yes");
    child<QAction>("actionStartConvert").trigger();
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (notice = mainWindow().findChild<QMessageBox*>("notice")); }));
    EXPECT_TRUE(question.asked);
    EXPECT_EQ(notice->text(), "The output folder could not be opened.");
    EXPECT_TRUE(notice->informativeText().contains(controller().outputDir()));
}

TEST_F(EndOfRunTest, StopEndsTheRunWhileASourceStallsAsItIsRead)
{
    {
        platform::UserDefaults defaults;
        // Output names built from artist and title make a row depend on reading its source's tags,
        // which is where the stall is wanted. The high probe timeout leaves it to Stop, and not to
        // the timeout, to end the read.
        defaults.setValue(QStringLiteral("{artist}/{title}"), app::Settings::kOutputLayoutKey);
        defaults.setValue(QStringLiteral("3600"), app::Settings::kProbeTimeoutKey);
        // The settings must be written out before restart(), so that the new window starts with
        // them.
        defaults.synchronize();
    }
    restart();
    // Only the first row's encoder waits for the gate.
    env.set("FAKE_FFMPEG_SPECIAL_FOR", QStringLiteral("*/a.wav"));
    env.set("FAKE_FFMPEG_SPECIAL", QStringLiteral("err size=N/A time=00:00:01.00 bitrate=N/A\\r\nwait-for %1\nwrite").arg(gate));
    env.set("FAKE_FFMPEG_SCRIPT", QStringLiteral("write"));
    const QString stalled = env.root() + "/media/b.wav";
    controller().AddSourceFiles({test::generateAudio(env.root() + "/media/a.wav", 2), test::generateAudio(stalled, 2),
                                 test::generateAudio(env.root() + "/media/c.wav", 2)},
                                false);
    ASSERT_EQ(controller().arrayData.size(), 3);
    Question question;
    answerNextQuestion(question, "No");
    child<QAction>("actionStartConvert").trigger();
    ASSERT_TRUE(test::waitUntil([&] { return status(0) == "50%"; }));
    // The second source is now a pipe no one writes, as a file on a stalled network share.
    ASSERT_TRUE(QFile::remove(stalled));
    // Opening a pipe for reading blocks until someone opens it for writing. The path is already in
    // the list as an ordinary file, so the second row meets the pipe only when it comes to read
    // it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(stalled).constData(), 0600), 0);
    QFile(gate).open(QIODevice::WriteOnly);
    // The first row's end too: the window's own reader of the list's MP3 names may be the one
    // waiting on the pipe, before the run has gone past the first row.
    ASSERT_TRUE(test::waitUntil([&] { return status(0) == "Successful" && test::waitsToOpenAPipe(::getpid()); }))
        << "the second row never read its source";
    test::spinEventLoop();
    // Stop must still be usable while the read hangs, so the stall can't be allowed to block the
    // window's own thread.
    EXPECT_TRUE(child<QAction>("actionStopConvert").isEnabled());
    child<QAction>("actionStopConvert").trigger();
    ASSERT_TRUE(test::waitUntil([&] { return question.asked && !controller().isConverting(); }));
    test::drainEvents();
    EXPECT_EQ(status(0), "Successful");
    EXPECT_EQ(status(1), "Failed");
    EXPECT_EQ(controller().arrayData.at(1)->rowStatus().value_or(RowStatus{}).reason, "stopped");
    EXPECT_EQ(status(2), "") << "the row after it never starts";
    // The read given up on ends now that a writer comes and goes.
    const int writer = ::open(QFile::encodeName(stalled).constData(), O_WRONLY | O_NONBLOCK);
    // With O_NONBLOCK, opening a pipe for writing fails at once if no reader is waiting, so a
    // negative result means there is no read left to release. Otherwise the open wakes the reader,
    // and the close gives it the end of the file.
    if (writer >= 0)
        ::close(writer);
}

// This process's open pipes, pidfds and files: what an encoder's row opens. Qt's painting keeps
// eventfds of its own, which come and go with its pool of threads.
int openDescriptors()
{
    int count = 0;
    // QDir::System is needed because pipes and other special files are otherwise left out of the
    // listing.
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        char target[256] = {};
        // readlink() doesn't end its result with a null, so the returned size marks where the
        // target ends. The descriptor that listed the folder is closed by now; its link can't be
        // read, and the size > 0 test leaves it out.
        const ssize_t size = ::readlink(QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd).constData(), target, sizeof target - 1);
        count += size > 0 && !std::string_view(target, static_cast<size_t>(size)).ends_with("[eventfd]") ? 1 : 0;
    }
    return count;
}

// This process's threads, less the painting pool Qt keeps (its threads, up to one per processor,
// end after half a minute idle).
int ownThreads()
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
        // A thread that ends before its name can be read counts as one, since only a name that was
        // read and matches the pool's is left out.
        count += comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)" ? 0 : 1;
    }
    return count;
}

// The window's run of a hundred rows, with each engine, under a descriptor limit that leaves it
// the room a freshly started window has under a limit of 128: a row that ends gives back what it
// opened, and descriptors and threads are where they were once the run is over.
class WindowRunDescriptorTest : public test::WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    rlimit saved{};

    // The engine and the four conversions at a time are stored before the base SetUp(), so that
    // the window starts with them. The limit is saved here and put back in TearDown(), since it
    // holds for the whole process and would carry over into later tests.
    void SetUp() override
    {
        platform::UserDefaults defaults;
        defaults.setValue(QString::fromLatin1(GetParam()), app::Settings::kEncoderKey);
        defaults.setValue(QStringLiteral("4"), app::Settings::kSimultaneousConversionsKey);
        defaults.synchronize();
        test::WindowTest::SetUp();
        ::getrlimit(RLIMIT_NOFILE, &saved);
    }

    void TearDown() override
    {
        ::setrlimit(RLIMIT_NOFILE, &saved);
        test::WindowTest::TearDown();
    }
};

TEST_P(WindowRunDescriptorTest, AHundredRowsGiveBackWhatTheyOpen)
{
    constexpr int kRows = 100;
    const QString one = test::generateAudio(env.root() + "/one.wav", 1);
    QStringList files;
    // Hard links give a hundred sources for the cost of generating one. Both names lie under
    // env.root(), as a hard link can't cross file systems.
    for (int i = 0; i < kRows; ++i) {
        files << env.root() + QStringLiteral("/media/t%1.wav").arg(i);
        QDir().mkpath(env.root() + "/media");
        ASSERT_EQ(::link(QFile::encodeName(one), QFile::encodeName(files.last())), 0);
    }
    rlimit low = saved;
    // Lowers just the soft limit, which can be raised again up to the unchanged hard one. With 28
    // descriptors counted it becomes 128. With about a hundred to spare, a hundred rows that each
    // kept one or two open would run out before the end.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max, static_cast<rlim_t>(QDir(QStringLiteral("/proc/self/fd")).count() + 100));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    controller().AddSourceFiles(files, false);
    ASSERT_EQ(controller().arrayData.size(), kRows);
    test::drainEvents();
    // Counted after the list is filled and its events are done, so that whatever loading the files
    // leaves open is in both the first count and the last.
    const int descriptors = openDescriptors();
    const int threads = ownThreads();

    Question question;
    answerNextQuestion(question, "No");
    child<QAction>("actionStartConvert").trigger();
    ASSERT_TRUE(test::waitUntil([&] { return question.asked && !controller().isConverting(); }, std::chrono::seconds(120)));
    test::drainEvents();
    int successful = 0;
    for (const FileEntryPtr& entry : controller().arrayData)
        successful += entry->rowStatus() && entry->rowStatus()->state == RowStatus::State::Successful ? 1 : 0;
    // On a mismatch the last row's reason is printed, as that row is among the likeliest to fail
    // when descriptors run out.
    EXPECT_EQ(successful, kRows) << controller().arrayData.last()->rowStatus().value_or(RowStatus{}).reason.toStdString();
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(ownThreads(), threads);
}

// The engine's name becomes the end of the test's name, so a failure shows which engine it was.
// Such names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, WindowRunDescriptorTest, ::testing::Values("ffmpeg", "builtin"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
