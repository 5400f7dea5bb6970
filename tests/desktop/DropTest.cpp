// Files dropped from a file manager onto the real list, and the "Adding files…" dialog.
#include "GuiTestSupport.h"

#include "desktop/AddingFilesProgress.h"
#include "desktop/NotAddedBar.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

namespace {

// Fixture for files coming in from outside. Tests make small audio files below media/, hand them
// over as a drop, a second start or a dialog would, and read the outcome from the table with
// titles().
class DropTest : public test::WindowTest {
protected:
    QString media(const QString& name) const { return env.root() + "/media/" + name; }

    // Local files as a file manager drags them: a text/uri-list.
    static std::unique_ptr<QMimeData> uriList(const QStringList& paths, const QList<QUrl>& others = {})
    {
        // The caller owns the data and must keep it alive until the drop has been delivered.
        // Addresses in others follow the local files, for drags that hold more than files.
        auto mimeData = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        mimeData->setUrls(urls + others);
        return mimeData;
    }

    // One text for each row, name and duration together, as in "a.wav 0:01". A single comparison
    // thus covers which files came in, their order, and that each length was read.
    QStringList titles() const
    {
        const QAbstractItemModel& model = *child<QTableView>("tableView").model();
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(model.index(row, 0).data().toString() + " " + model.index(row, 1).data().toString());
        return shown;
    }
};

TEST_F(DropTest, DroppedFilesAreAddedSortedWithTheirDurations)
{
    test::generateAudio(media("b.wav"), 2);
    test::generateAudio(media("A.wav"), 1);
    test::generateAudio(media("c d.wav"), 3);

    // Handed over out of order, to show that the batch is sorted without regard to case: A, b, c
    // d. The blank in the last name is escaped in a URL and must come back as a blank.
    const auto dragged = uriList({media("b.wav"), media("A.wav"), media("c d.wav")});
    const test::DropResult result = drop(*dragged, belowTheRows());
    EXPECT_TRUE(result.enterAccepted);
    EXPECT_TRUE(result.moveAccepted);
    EXPECT_TRUE(result.dropAccepted);
    EXPECT_EQ(result.dropAction, Qt::CopyAction) << "a file manager must never be told to move the files";
    EXPECT_EQ(titles(), QStringList({"A.wav 0:01", "b.wav 0:02", "c d.wav 0:03"}));

    // Onto the middle of the first row: still appended, and a file already listed is skipped.
    test::generateAudio(media("0.wav"), 1);
    // visualRect() gives viewport coordinates, the same kind of point as the other drops here use.
    const QRect firstRow = child<QTableView>("tableView").visualRect(child<QTableView>("tableView").model()->index(0, 0));
    // Of the three, only 0.wav is new and local. It lands at the end although it would sort before
    // A.wav: sorting applies to the files of one drop, and the rows already listed stay where they
    // are.
    const auto more = uriList({media("A.wav"), media("0.wav")}, {QUrl("https://example.com/x.mp3")});
    EXPECT_TRUE(drop(*more, firstRow.center()).dropAccepted);
    EXPECT_EQ(titles(), QStringList({"A.wav 0:01", "b.wav 0:02", "c d.wav 0:03", "0.wav 0:01"}));
}

TEST_F(DropTest, AnythingButFilesIsNotOffered)
{
    QMimeData text;
    text.setText("just words");
    EXPECT_FALSE(drop(text, belowTheRows()).enterAccepted);
    EXPECT_TRUE(controller().arrayData.isEmpty());
}

TEST_F(DropTest, ADropDuringARunLeavesTheListAloneAndWaitsForTheRunsEnd)
{
    test::generateAudio(media("a.wav"), 1);
    // Only the flag is set and no conversion is started; that is enough for the controller to
    // treat the list as taken.
    controller().setIsConverting(true);
    const auto dragged = uriList({media("a.wav")});
    const test::DropResult result = drop(*dragged, belowTheRows());
    EXPECT_TRUE(result.moveAccepted) << "offered while dragging";
    EXPECT_TRUE(result.dropAccepted) << "taken by the window, for later";
    EXPECT_TRUE(controller().arrayData.isEmpty()) << "the controller refused it: the list is the run's";
    controller().setIsConverting(false);
    // The waiting files are added from the event loop and not inside setIsConverting(), so the
    // loop is turned until they arrive.
    ASSERT_TRUE(test::waitUntil([&] {
        test::spinEventLoop();
        return controller().arrayData.size() == 1;
    }));
}

TEST_F(DropTest, FilesHandedOverByASecondStartAreAddedAsADropIs)
{
    const QString a = test::generateAudio(media("a.wav"), 1);
    const QString b = test::generateAudio(media("B.wav"), 1);
    const QString c = test::generateAudio(media("c.wav"), 1);
    // The name places this file between B.wav and c.wav in the sorted order a, B, b2, c. The batch
    // ends there, so c.wav is not added even though it is good audio.
    const QString text = env.writeFile(media("b2.txt"), "not audio\n");

    // Sorted as a drop is, and ended at a file that cannot be read.
    layout->openHandedFiles({c, text, b, a});
    EXPECT_EQ(titles(), QStringList({"a.wav 0:01", "B.wav 0:01"}));
    EXPECT_TRUE(layout->notAddedBar().summary().contains("came after an unreadable file"));

    // While a batch is being added, the files wait for it to end.
    controller().arrayData.clear();
    layout->tableView().reloadData();
    auto original = controller().addingProgress();
    // Wraps the window's own callback to hand over a file from within a running batch, at the
    // first report that names a path. The original is still called, so its answer decides whether
    // the batch goes on.
    controller().setAddingProgress([&](qsizetype done, qsizetype total, const QString& path) {
        if (done == 0 && !path.isNull())
            layout->openHandedFiles({c});
        return original(done, total, path);
    });
    controller().AddSourceFiles({a}, false);
    // Put back before the lambda's captured locals go out of scope, and so that later batches do
    // not hand over c.wav again.
    controller().setAddingProgress(original);
    EXPECT_EQ(titles(), QStringList({"a.wav 0:01"}));
    ASSERT_TRUE(test::waitUntil([&] { return controller().arrayData.size() == 2; }));
    EXPECT_EQ(titles(), QStringList({"a.wav 0:01", "c.wav 0:01"}));

    // During a run they wait for it, and the user is told; so do files dropped meanwhile. Once
    // the run is over they are added as one drop.
    const QString d = test::generateAudio(media("d.wav"), 1);
    controller().setIsConverting(true);
    layout->openHandedFiles({d});
    // The box is found after openHandedFiles() has returned, so it does not block the caller; the
    // file is already waiting while the notice stands.
    auto* notice = mainWindow().findChild<QMessageBox*>("notice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), "1 file will be added when the conversion ends.");
    EXPECT_EQ(notice->informativeText(), "A conversion is under way; the file joins the list once it has ended.");
    notice->close();
    test::drainEvents();
    const auto dragged = uriList({b});
    EXPECT_TRUE(drop(*dragged, belowTheRows()).dropAccepted) << "taken, for later";
    // A turn of the loop while the run is still on: the waiting files must not slip in just
    // because the program is idle.
    test::spinEventLoop();
    EXPECT_EQ(controller().arrayData.size(), 2) << "the list is the run's";
    controller().setIsConverting(false);
    // Looked at when the loop is idle again, as it is once the end-of-run question is answered.
    ASSERT_TRUE(test::waitUntil([&] {
        test::spinEventLoop();
        return controller().arrayData.size() == 4;
    }));
    // d.wav was handed over before B.wav was dropped, yet B comes first. Both waiting sets are
    // joined and sorted as one batch behind the rows already there.
    EXPECT_EQ(titles(), QStringList({"a.wav 0:01", "c.wav 0:01", "B.wav 0:01", "d.wav 0:01"}));
}

TEST_F(DropTest, LongerBatchesShowAProgressDialogThatCancels)
{
    QStringList paths;
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"})
        paths.append(test::generateAudio(media(name), 1));

    // Three files are over too soon for a dialog.
    auto original = controller().addingProgress();
    int dialogsSeen = 0;
    // The original runs first, so the dialog is already up to date when it is looked at. The
    // cancel at done == 2 comes after the original has given its answer, which is why
    // wasCanceled() is asked again for the return value; that stops the batch with two files in.
    controller().setAddingProgress([&](qsizetype done, qsizetype total, const QString& path) {
        const bool goOn = original(done, total, path);
        if (QProgressDialog* dialog = layout->addingFilesProgress().dialog(); dialog && dialog->isVisible()) {
            ++dialogsSeen;
            if (done == 2)
                dialog->cancel();
            return !dialog->wasCanceled() && goOn;
        }
        return goOn;
    });
    controller().AddSourceFiles(paths.mid(0, 3), false);
    EXPECT_EQ(dialogsSeen, 0);
    EXPECT_EQ(controller().arrayData.size(), 3);

    // Emptied first, since files still in the list would be skipped as already there and the batch
    // would not be five new ones.
    controller().arrayData.clear();
    layout->tableView().reloadData();
    const auto dragged = uriList(paths);
    EXPECT_TRUE(drop(*dragged, belowTheRows()).dropAccepted);
    EXPECT_GT(dialogsSeen, 0);
    EXPECT_EQ(titles(), QStringList({"1.wav 0:01", "2.wav 0:01"})) << "cancelled before the third";
    EXPECT_EQ(layout->addingFilesProgress().dialog(), nullptr) << "closed when the batch is over";
}

TEST_F(DropTest, FilesNotAddedAreToldInABarAboveTheListWithTheirNamesOnDemand)
{
    const QString a = test::generateAudio(media("a.wav"), 1);
    test::generateAudio(media("Album/c.wav"), 1);
    // This file is met while the folder is searched and b.txt is dropped by itself. The difference
    // decides how each is reported: a named file gets its own reason, and what lies in a folder is
    // only counted.
    env.writeFile(media("Album/setup.exe"), "not audio\n");
    const QString text = env.writeFile(media("b.txt"), "not audio\n");
    controller().AddSourceFiles({a}, false);
    desktop::NotAddedBar& bar = layout->notAddedBar();
    EXPECT_TRUE(bar.isHidden()) << "nothing to tell";

    // Sorted: a.wav (listed already), Album/c.wav, Album/setup.exe, b.txt, where the drop ends.
    const auto dragged = uriList({text, media("Album"), a});
    EXPECT_TRUE(drop(*dragged, belowTheRows()).dropAccepted);
    EXPECT_EQ(titles(), QStringList({"a.wav 0:01", "c.wav 0:01"}));
    ASSERT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.summary().toStdString(), "3 files were not added: 1 has no readable duration, 1 is already in the list, "
                             "1 is not an audio or video file");
    // Files dropped by name come first, each with its reason, and the count for the folder
    // follows, although Album sorts before b.txt.
    EXPECT_EQ(bar.details().toStdString(), (a + ": it is already in the list\n" + text + ": its duration could not be read\n"
                                            + media("Album") + ": 1 file that is not audio or video").toStdString());
    EXPECT_FALSE(bar.detailsShown());
    QToolButton& toggle = *bar.findChild<QToolButton*>("notAddedToggle");
    toggle.click();
    EXPECT_TRUE(bar.detailsShown());
    EXPECT_EQ(toggle.text(), "Hide Names");
    bar.findChild<QToolButton*>("notAddedClose")->click();
    EXPECT_TRUE(bar.isHidden()) << "dismissed";

    // A message is raised afresh here, so that the next drop has one to clear away.
    const auto again = uriList({text});
    drop(*again, belowTheRows());
    EXPECT_FALSE(bar.isHidden());
    const auto good = uriList({test::generateAudio(media("d.wav"), 1)});
    drop(*good, belowTheRows());
    EXPECT_TRUE(bar.isHidden()) << "a batch that adds everything leaves no old message standing";
}

// What every album folder holds beside its tracks: nobody expected it to be added.
TEST_F(DropTest, AnAlbumsCompanionFilesAreCountedQuietly)
{
    test::generateAudio(media("Album/01.wav"), 1);
    // Six files, one of them in a subfolder and with its extension in capitals, so the count of 6
    // depends on searching below the album and on ignoring case.
    for (const char* name : {"cover.jpg", "Album.cue", "Album.log", "info.txt", "Album.m3u", "Scans/back.PNG"})
        env.writeFile(media("Album/") + name, "beside the music\n");
    const auto dragged = uriList({media("Album")});
    EXPECT_TRUE(drop(*dragged, belowTheRows()).dropAccepted);
    EXPECT_EQ(titles(), QStringList({"01.wav 0:01"}));
    EXPECT_TRUE(layout->notAddedBar().isHidden()) << layout->notAddedBar().summary().toStdString();
    // The message goes to the status bar, and the bar above the list stays hidden, as nothing here
    // needs the user's attention.
    EXPECT_EQ(mainWindow().statusBar()->currentMessage(),
              "6 companion files (covers, cue sheets, logs, playlists) were left out.");
}

TEST_F(DropTest, TheOpenDialogTakesAChosenFolderAsItsFiles)
{
    test::generateAudio(media("Album/1.wav"), 1);
    test::generateAudio(media("Album/2.wav"), 2);
    QString buttonText;
    bool typedFolderOpened = false;
    // Has to be registered before LoadFiles(), which returns only when the dialog is closed. The
    // lambda runs while the dialog is open and leaves its findings in the two locals, which are
    // checked afterwards.
    test::onNextModal<QFileDialog>([&](QFileDialog& dialog) {
        // A folder typed into the name field is gone into, not added.
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(env.root() + "/media");
        // accept() is protected in QFileDialog and public in QDialog, hence the cast; being
        // virtual, it still runs the dialog's own version. The dialog must stay open and show the
        // typed folder.
        static_cast<QDialog&>(dialog).accept();
        typedFolderOpened = dialog.isVisible() && dialog.directory().absolutePath() == env.root() + "/media";

        // Clicked in the list, it is chosen.
        auto* list = dialog.findChild<QListView*>("listView");
        auto* files = qobject_cast<QFileSystemModel*>(list->model());
        ASSERT_TRUE(files);
        // QFileSystemModel reads folders in the background, so the entry can be selected only once
        // it has turned up.
        ASSERT_TRUE(test::waitUntil([&] { return files->index(media("Album")).isValid(); }));
        list->selectionModel()->select(files->index(media("Album")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QPushButton* confirm = dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
        // Read while the folder is selected, because the wording depends on what is chosen.
        buttonText = confirm->text();
        confirm->click();
    });
    controller().LoadFiles();
    EXPECT_TRUE(typedFolderOpened);
    EXPECT_EQ(buttonText.toStdString(), "Add") << "the button adds the folder; it does not open it";
    EXPECT_EQ(titles(), QStringList({"1.wav 0:01", "2.wav 0:02"}));
}

TEST_F(DropTest, CancelInTheAddingDialogAnswersWhileAProbeRuns)
{
    QStringList paths;
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"})
        paths.append(test::generateAudio(media(name), 1));
    // A mediainfo that answers for the third file only when the test lets it.
    const QString gate = env.root() + "/gate";
    // The empty loop over the arguments leaves the last one, the file, in $last. For 3.wav the
    // script sleeps until the gate file exists; for the others it answers at once. Each answer is
    // the same 1000, in milliseconds, which the list shows as 0:01.
    const QString tool = env.writeFile(env.root() + "/slow-mediainfo",
                                       "#!/bin/sh\nfor last; do :; done\n"
                                       "case \"$last\" in */3.wav) until [ -e \"$GATE\" ]; do sleep 0.02; done;; esac\n"
                                       "printf 'General\\nDuration : 1000\\n'\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script takes the place of mediainfo before the first file is added, and GATE tells it
    // which file to wait for.
    env.linkTool("mediainfo", tool);
    env.set("GATE", gate);

    bool pressed = false;
    QTimer poll;
    // AddSourceFiles() does not return until the batch is over, so the click has to come from a
    // timer. It can fire only if events are still handled while a probe waits, which is the point
    // of the test. Two files in the list mean that the third is being probed, and pressed keeps it
    // to one click.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QProgressDialog* dialog = layout->addingFilesProgress().dialog();
        if (pressed || !dialog || !dialog->isVisible() || controller().arrayData.size() < 2)
            return;
        pressed = true;
        // The order is essential: the gate opens after the click, so a dialog that heard the click
        // only after the probe had ended would leave the third file waiting.
        dialog->findChild<QPushButton*>()->click();
        // The click was heard while the third probe still waits: only then does it end.
        env.writeFile(gate);
    });
    poll.start(10);
    controller().AddSourceFiles(paths, false);
    EXPECT_TRUE(pressed);
    // The third probe gets its answer in the end, but the batch was cancelled by then, so the file
    // is left out.
    EXPECT_EQ(titles(), QStringList({"1.wav 0:01", "2.wav 0:01"}));
    desktop::NotAddedBar& bar = layout->notAddedBar();
    ASSERT_FALSE(bar.isHidden()) << "the window says what became of the batch";
    EXPECT_EQ(bar.summary(), "Adding cancelled: 2 of 5 files were added and stay in the list.");
    EXPECT_TRUE(bar.findChild<QToolButton*>("notAddedToggle")->isHidden()) << "no names to show";

    // The cancelled state belongs to one batch: a later one that adds everything must clear the
    // message.
    controller().AddSourceFiles({test::generateAudio(media("6.wav"), 1)}, false);
    EXPECT_TRUE(bar.isHidden()) << "the next batch is not taken for cancelled";
}

TEST(NotAddedBar, ACancelledBatchSaysHowManyFilesWereKept)
{
    // The number kept chooses the wording: none at all, one in the singular (was, stays), and more
    // in the plural (were, stay). The total is named in each case.
    EXPECT_EQ(desktop::cancelledSentence(0, 40), "Adding cancelled: none of the 40 files was added.");
    EXPECT_EQ(desktop::cancelledSentence(1, 40), "Adding cancelled: 1 of 40 files was added and stays in the list.");
    EXPECT_EQ(desktop::cancelledSentence(12, 40), "Adding cancelled: 12 of 40 files were added and stay in the list.");
}

} // namespace
