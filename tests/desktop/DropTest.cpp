// Files dropped from a file manager onto the real list, and the "Adding files…" dialog.
#include "GuiTestSupport.h"

#include "desktop/AddingFilesProgress.h"

#include <QMimeData>
#include <QProgressDialog>
#include <QTableView>

namespace {

class DropTest : public test::WindowTest {
protected:
    QString media(const QString& name) const { return env.root() + "/media/" + name; }

    // Local files as a file manager drags them: a text/uri-list.
    static std::unique_ptr<QMimeData> uriList(const QStringList& paths, const QList<QUrl>& others = {})
    {
        auto mimeData = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        mimeData->setUrls(urls + others);
        return mimeData;
    }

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

    const auto dragged = uriList({media("b.wav"), media("A.wav"), media("c d.wav")});
    const test::DropResult result = drop(*dragged, belowTheRows());
    EXPECT_TRUE(result.enterAccepted);
    EXPECT_TRUE(result.moveAccepted);
    EXPECT_TRUE(result.dropAccepted);
    EXPECT_EQ(result.dropAction, Qt::CopyAction) << "a file manager must never be told to move the files";
    EXPECT_EQ(titles(), QStringList({"A.wav 0:01", "b.wav 0:02", "c d.wav 0:03"}));

    // Onto the middle of the first row: still appended, and a file already listed is skipped.
    test::generateAudio(media("0.wav"), 1);
    const QRect firstRow = child<QTableView>("tableView").visualRect(child<QTableView>("tableView").model()->index(0, 0));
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

TEST_F(DropTest, ADropDuringARunIsRefused)
{
    test::generateAudio(media("a.wav"), 1);
    controller().setIsConverting(true);
    const auto dragged = uriList({media("a.wav")});
    const test::DropResult result = drop(*dragged, belowTheRows());
    EXPECT_TRUE(result.moveAccepted) << "offered while dragging, refused on release";
    EXPECT_FALSE(result.dropAccepted);
    EXPECT_TRUE(controller().arrayData.isEmpty());
    controller().setIsConverting(false);
}

TEST_F(DropTest, LongerBatchesShowAProgressDialogThatCancels)
{
    QStringList paths;
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"})
        paths.append(test::generateAudio(media(name), 1));

    // Three files are over too soon for a dialog.
    auto original = controller().addingProgress;
    int dialogsSeen = 0;
    controller().addingProgress = [&](qsizetype done, qsizetype total, const QString& path) {
        const bool goOn = original(done, total, path);
        if (QProgressDialog* dialog = layout->addingFilesProgress().dialog(); dialog && dialog->isVisible()) {
            ++dialogsSeen;
            if (done == 2)
                dialog->cancel();
            return !dialog->wasCanceled() && goOn;
        }
        return goOn;
    };
    controller().AddSourceFiles(paths.mid(0, 3), false);
    EXPECT_EQ(dialogsSeen, 0);
    EXPECT_EQ(controller().arrayData.size(), 3);

    controller().arrayData.clear();
    controller().tableView->reloadData();
    const auto dragged = uriList(paths);
    EXPECT_TRUE(drop(*dragged, belowTheRows()).dropAccepted);
    EXPECT_GT(dialogsSeen, 0);
    EXPECT_EQ(titles(), QStringList({"1.wav 0:01", "2.wav 0:01"})) << "cancelled before the third";
    EXPECT_EQ(layout->addingFilesProgress().dialog(), nullptr) << "closed when the batch is over";
}

} // namespace
