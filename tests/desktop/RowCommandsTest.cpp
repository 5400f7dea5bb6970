// Why a row ended as it did, and what can be done with it: the status's tooltip and mark, the row
// menu, the encoder's output, the output file in the file manager, a double-click.
#include "GuiTestSupport.h"

#include "desktop/DesktopWorkspace.h"
#include "desktop/EncoderOutputDialog.h"
#include "desktop/RowCommands.h"
#include "encoding/run/RowStatus.h"

#include <QAction>
#include <QClipboard>
#include <QIcon>
#include <QDBusConnection>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QStandardPaths>
#include <QTableView>

namespace {

// Fixture whose rows are put straight into the controller's list with a finished status, output
// path and encoder output, so these tests start no encoder. A row's index is the order in which
// the test appended it.
class RowCommandsTest : public test::WindowTest {
protected:
    QTableView& table() const { return child<QTableView>("tableView"); }
    desktop::RowCommands& commands() const { return layout->rowCommands(); }

    // Adds a row at the end of the list and has the table take it up before returning, so the
    // tests can read cells and positions straight away. The paths under /music are names only:
    // append creates no file there.
    FileEntryPtr append(const QString& name, std::optional<RowStatus> status, const QString& output = {},
                        const QString& encoderOutput = {})
    {
        auto item = std::make_shared<ItemFile>();
        item->setNLength(30);
        auto entry = std::make_shared<FileEntry>("/music/" + name, item);
        // A row given std::nullopt keeps the state a new FileEntry has, which is how the tests
        // make a row that was not yet part of a run.
        if (status)
            entry->setRowStatus(*status);
        entry->setOutputPath(output);
        entry->setEncoderOutput(encoderOutput);
        controller().arrayData.append(entry);
        layout->tableView().reloadData();
        test::drainEvents();
        return entry;
    }
    // Column 2 holds the status. The one cell answers for the word, the tooltip and the mark,
    // depending on the role asked for.
    QVariant status(int row, int role) const { return table().model()->index(row, 2).data(role); }
    // The centre of the row's first cell in viewport coordinates, which is what contextMenuAt and
    // the synthetic mouse events are given.
    QPoint pointOf(int row) const { return table().visualRect(table().model()->index(row, 0)).center(); }
    // Builds the row's menu without showing it and returns its texts; an empty list stands for no
    // menu. Building it also selects the row, which some tests use on its own. The flags are
    // appended to enabled, so a caller that reuses its list has to clear it first.
    QStringList menuOf(int row, QList<bool>* enabled = nullptr)
    {
        QMenu* menu = commands().contextMenuAt(pointOf(row));
        QStringList texts;
        if (!menu)
            return texts;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            // The "&" that marks a mnemonic is taken out so the texts compare as the user reads
            // them. Text and flag are appended in the same pass, so both lists have the same
            // order.
            texts.append(action->text().remove('&'));
            if (enabled)
                enabled->append(action->isEnabled());
        }
        // contextMenuAt leaves the menu to its caller. The window's own actions outlive it: a test
        // can trigger actionRemoveFiles after this.
        delete menu;
        return texts;
    }
};

TEST_F(RowCommandsTest, AFailedRowSaysWhyInItsTooltipAndAMark)
{
    // These four become rows 0 to 3: a failure, a success with a warning, a plain success and a
    // row without a status. The fifth, appended further down, is row 4.
    append("failed.wav", RowStatus::failed("No space left on device"));
    append("warned.wav", RowStatus::successful("Invalid data found in one frame"));
    append("fine.wav", RowStatus::successful(), "/out/fine.mp3");
    append("new.wav", std::nullopt);

    EXPECT_EQ(status(0, Qt::DisplayRole).toString(), "Failed");
    EXPECT_EQ(status(0, Qt::ToolTipRole).toString(), "The disk the MP3 goes to is full.") << "in words for people";
    EXPECT_TRUE(status(0, Qt::DecorationRole).isValid());
    EXPECT_EQ(status(1, Qt::DisplayRole).toString(), "Successful");
    // The warning has no known plainer wording here, so it comes through as given, with only a
    // full stop added.
    EXPECT_EQ(status(1, Qt::ToolTipRole).toString(), "Invalid data found in one frame.") << "as a sentence";
    EXPECT_TRUE(status(1, Qt::DecorationRole).isValid());
    EXPECT_EQ(status(2, Qt::ToolTipRole).toString(), "Written to /out/fine.mp3") << "where the MP3 is";
    EXPECT_FALSE(status(2, Qt::DecorationRole).isValid()) << "and no mark";
    EXPECT_FALSE(status(3, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(status(3, Qt::DecorationRole).isValid());

    // A stop is no fault of the file's: the Part's word, a mark and a reason of its own.
    append("stopped.wav", RowStatus::stoppedMidway());
    EXPECT_EQ(status(4, Qt::DisplayRole).toString(), "Failed");
    EXPECT_EQ(status(4, Qt::ToolTipRole).toString(), "Stopped before it was done; what it had written was removed.");
    // Asserted before the icons are compared: without a decoration the value would be a null icon,
    // whose key also differs from the failed row's, and the next check would pass for the wrong
    // reason.
    ASSERT_TRUE(status(4, Qt::DecorationRole).isValid());
    // Copies of one icon share their cache key, so equal keys here would mean that both rows show
    // the same mark.
    EXPECT_NE(status(4, Qt::DecorationRole).value<QIcon>().cacheKey(), status(0, Qt::DecorationRole).value<QIcon>().cacheKey())
        << "not the failed row's warning mark";
}

TEST_F(RowCommandsTest, ADecodersWarningReadsAsASentenceAndItsLineStaysInTheOutput)
{
    const QString said = "[mp3float @ 0x55d0c0] Header missing\nsize=     120kB time=00:00:07.65\n";
    append("damaged.mp3", RowStatus::successful("Header missing"), "/out/damaged.mp3", said);
    const QString sentence = "The source has damaged frames; the MP3 may have a gap.";
    // The tooltip joins two parts by a line break: the warning in plain words first, then where
    // the MP3 went. A row with only one of them, like those of the test above, shows just that
    // line.
    EXPECT_EQ(status(0, Qt::ToolTipRole).toString(), sentence + "\nWritten to /out/damaged.mp3");

    commands().showEncoderOutput(0);
    desktop::EncoderOutputDialog* dialog = nullptr;
    // The lambda assigns and tests in one step, so once the wait succeeds dialog points to the
    // window that was found. A wait that fails ends the test before the pointer is used.
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = mainWindow().findChild<desktop::EncoderOutputDialog*>()); }));
    EXPECT_EQ(dialog->findChild<QLabel*>("encoderOutputSummary")->text(), "Successful, with a warning: " + sentence);
    EXPECT_EQ(dialog->output(), said) << "the encoder's own words, for those who want them";
    dialog->close();
}

TEST_F(RowCommandsTest, TheRowMenuOffersWhatTheRowHas)
{
    const QString output = env.writeFile(env.root() + "/out/fine.mp3", "ID3");
    append("fine.wav", RowStatus::successful(), output, "Output #0, mp3\n");
    append("failed.wav", RowStatus::failed("Invalid data found when processing input"), {}, "failed.wav: Invalid data\n");
    append("new.wav", std::nullopt);
    const QStringList commandsOffered{"Show Output File", "Show Encoder Output…", "Remove from List"};

    QList<bool> enabled;
    // The flags follow the order of commandsOffered: output file, encoder output, remove. The
    // texts are the same whatever the row has; what it lacks is disabled, not left out.
    EXPECT_EQ(menuOf(0, &enabled), commandsOffered);
    EXPECT_EQ(enabled, QList<bool>({true, true, true}));
    enabled.clear();
    EXPECT_EQ(menuOf(1, &enabled), commandsOffered);
    EXPECT_EQ(enabled, QList<bool>({false, true, true})) << "a failed row has no output file";
    EXPECT_TRUE(layout->tableView().isRowSelected(1)) << "the menu's row becomes the selection";
    EXPECT_FALSE(layout->tableView().isRowSelected(0));
    // The File menu has the same commands, for the current row.
    EXPECT_FALSE(child<QAction>("actionShowOutputFile").isEnabled());
    EXPECT_TRUE(child<QAction>("actionShowEncoderOutput").isEnabled());
    enabled.clear();
    menuOf(2, &enabled);
    // Row 2 has neither an output path nor encoder output, so removing it is the one command left.
    EXPECT_EQ(enabled, QList<bool>({false, false, true}));
    // Two pixels above the viewport's lower edge is below three short rows. The point has to miss
    // them for the null result to mean anything.
    EXPECT_TRUE(commands().contextMenuAt(QPoint(5, table().viewport()->height() - 2)) == nullptr) << "off the rows";

    // Remove from List is the window's Remove, with its rule: not during a run.
    menuOf(1);
    // The menu was built only to select row 1, "failed.wav"; the window's action then works on
    // that selection. Of the three rows, 0 and 2 remain, so "new.wav" moves up to index 1.
    child<QAction>("actionRemoveFiles").trigger();
    ASSERT_EQ(controller().arrayData.size(), 2);
    EXPECT_EQ(controller().arrayData[1]->fileTitle(), "new.wav");
}

TEST_F(RowCommandsTest, TheEncodersOutputCanBeReadSelectedAndCopied)
{
    const QString said = "[mp3 @ 0x1] Invalid data found when processing input\nConversion failed!\n";
    append("failed.wav", RowStatus::failed("Invalid data found when processing input"), {}, said);
    menuOf(0);
    // The action works on the current row, which building the menu for row 0 has just set.
    child<QAction>("actionShowEncoderOutput").trigger();
    desktop::EncoderOutputDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = mainWindow().findChild<desktop::EncoderOutputDialog*>()); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Encoder Output — failed.wav");
    EXPECT_EQ(dialog->output(), said);
    EXPECT_EQ(dialog->findChild<QLabel*>("encoderOutputSummary")->text(),
              "Failed: The file is damaged, or holds nothing ffmpeg can read as audio.")
        << "the reason in words for people, the encoder's own below it";
    const QPlainTextEdit& text = *dialog->findChild<QPlainTextEdit*>("encoderOutputText");
    EXPECT_TRUE(text.isReadOnly());
    EXPECT_TRUE(text.textInteractionFlags() & Qt::TextSelectableByMouse);

    // Cleared first, so that text already on the clipboard cannot satisfy the comparison after the
    // click.
    QGuiApplication::clipboard()->clear();
    dialog->findChild<QPushButton*>("encoderOutputCopy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), said);
    dialog->close();
}

TEST_F(RowCommandsTest, TheEncodersOutputOpensAtItsLastLineWithEveryLineReadFromItsStart)
{
    // ffmpeg's banner: lines far wider than the dialog, then many more lines, the cause last.
    QString said = "ffmpeg version 5.1.6 Copyright (c) 2000-2024 the FFmpeg developers\n  configuration:";
    // Forty options on a single line come to over a thousand characters, so the line must wrap if
    // it is to be read without scrolling sideways.
    for (int option = 0; option < 40; ++option)
        said += QStringLiteral(" --enable-library-number-%1").arg(option);
    said += "\n";
    for (int line = 0; line < 60; ++line)
        said += QStringLiteral("    Stream #0:%1: Audio: pcm_s16le, 44100 Hz, stereo, s16, 1411 kb/s\n").arg(line);
    said += "[mp3float @ 0x55d0c0] Header missing\nError while decoding stream #0:0: Invalid data found\n";
    // The dialog lives on the stack although it has a parent. It is destroyed at the end of the
    // test, before the window, and takes itself off its parent then, so it is not deleted twice.
    desktop::EncoderOutputDialog dialog("a.mp3", "Failed.", said, &mainWindow());
    dialog.show();
    test::drainEvents();

    const QPlainTextEdit& text = dialog.text();
    // A horizontal bar may be visible and still have nothing to scroll, so only a visible bar with
    // a range above 0 counts as a line running past the edge.
    EXPECT_FALSE(text.horizontalScrollBar()->isVisible() && text.horizontalScrollBar()->maximum() > 0)
        << "no line runs past the right edge";
    EXPECT_EQ(text.horizontalScrollBar()->value(), 0);
    // With a maximum of 0 the next check would compare 0 with 0 and hold for a dialog that never
    // scrolled.
    ASSERT_GT(text.verticalScrollBar()->maximum(), 0) << "the output is longer than the dialog";
    EXPECT_EQ(text.verticalScrollBar()->value(), text.verticalScrollBar()->maximum()) << "opens at the end";
    // The output ends in a line break, so the document's last block is empty and the last line
    // with words is the one before it.
    const QTextBlock last = text.document()->lastBlock().previous();
    EXPECT_TRUE(last.text().startsWith("Error while decoding"));
    EXPECT_TRUE(text.viewport()->rect().contains(text.cursorRect(QTextCursor(last))))
        << "the last line is in view";
}

TEST_F(RowCommandsTest, AFinishedRowsOutputIsShownWithItsFolderWhenNoFileManagerTakesIt)
{
    // With the file manager not asked, showing a file falls back to opening its folder, which
    // UrlCatcher can record.
    commands().askFileManager = false;
    const QString output = env.writeFile(env.root() + "/out/fine.mp3", "ID3");
    append("fine.wav", RowStatus::successful(), output);
    append("failed.wav", RowStatus::failed("stopped"), {}, "");

    test::UrlCatcher opened;
    // A double-click on the finished row shows its file: here, its folder.
    const QPoint point = pointOf(0);
    // The view takes a double-click only on a cell it has seen pressed, so press and release are
    // sent first. On the release no button is held any more, hence Qt::NoButton for the buttons
    // still down.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        QMouseEvent click(type, point, table().viewport()->mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table().viewport(), &click);
    }
    // Exactly one URL: the press and release before the double-click open nothing by themselves.
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(env.root() + "/out"));

    // On a failed row it shows what the encoder said instead.
    commands().activate(1);
    ASSERT_TRUE(test::waitUntil([&] { return mainWindow().findChild<desktop::EncoderOutputDialog*>(); }));
    // The count is still 1, so activating the failed row opened the dialog and no folder.
    EXPECT_EQ(opened.urls.size(), 1);
    mainWindow().findChild<desktop::EncoderOutputDialog*>()->close();
}

TEST_F(RowCommandsTest, AFolderNothingCanOpenIsReportedNotSwallowed)
{
    commands().askFileManager = false;
    // The program "false" starts normally and exits with a failure code, which stands for an
    // opener that runs but cannot open the folder.
    layout->workspace().setOpener(QStandardPaths::findExecutable("false"));
    const QString output = env.writeFile(env.root() + "/out/fine.mp3", "ID3");
    append("fine.wav", RowStatus::successful(), output);

    commands().showOutputFile(0);
    QMessageBox* notice = nullptr;
    // The opener is a separate process, so its failure is known only after it has ended; the test
    // waits for the notice instead of expecting it on return.
    ASSERT_TRUE(test::waitUntil([&] { return (notice = mainWindow().findChild<QMessageBox*>("notice")); }));
    EXPECT_EQ(notice->text(), "The folder could not be opened.");
    EXPECT_TRUE(notice->informativeText().contains(env.root() + "/out"));
    notice->close();

    // A file deleted since the run says so at once.
    QFile::remove(output);
    test::drainEvents();
    commands().showOutputFile(0);
    ASSERT_TRUE(test::waitUntil([&] {
        // The first notice may still be a child of the window after it was closed, so the newest
        // one, last in the list, is the one checked.
        const auto boxes = mainWindow().findChildren<QMessageBox*>("notice");
        return !boxes.isEmpty() && boxes.last()->text() == "The output file is gone.";
    }));
}

// A file manager on the session bus, as Nautilus, Dolphin and Nemo offer it.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One list of URIs for each call received, so its size also tells how often the file manager
    // was asked.
    QList<QStringList> shown;
public slots:
    // Only slots marked Q_SCRIPTABLE reach the bus, because the object is registered with
    // ExportScriptableSlots. The parameters give the D-Bus signature, a string list and a string,
    // and must stay even though startupId is not used.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId)
    {
        static_cast<void>(startupId);
        shown.append(uris);
    }
};

TEST_F(RowCommandsTest, TheFileManagerOnTheSessionBusShowsTheFileSelected)
{
    test::SessionBus bus(env);
    ASSERT_TRUE(bus.isRunning());
    // The fake has a named connection of its own, apart from the application's, so the call goes
    // out to the daemon and back although both ends live in this process. It is delivered while
    // waitUntil runs the event loop.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("file-manager"));
    FakeFileManager fileManager;
    // The object is registered before the name, so whoever finds the name on the bus also finds
    // the object behind it.
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

    // The space and the "#" have to be encoded in the URI, as in "a%20song%20%231.mp3". A bare "#"
    // would start a fragment and cut the file name short.
    const QString output = env.writeFile(env.root() + "/out/a song #1.mp3", "ID3");
    append("a song #1.wav", RowStatus::successful(), output);
    test::UrlCatcher opened;
    commands().showOutputFile(0);
    ASSERT_TRUE(test::waitUntil([&] { return !fileManager.shown.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(fileManager.shown.first(), QStringList{QUrl::fromLocalFile(output).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(opened.urls.isEmpty()) << "the folder is not opened as well";

    // Without one, the folder opens instead.
    service.unregisterService("org.freedesktop.FileManager1");
    commands().showOutputFile(0);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(opened.urls.first(), QUrl::fromLocalFile(env.root() + "/out"));
    // Still the one call from before: the second request went to the folder and not to the fake,
    // whose object is still registered but whose name is gone.
    EXPECT_EQ(fileManager.shown.size(), 1);
    // Qt keeps a connection under its name until it is disconnected by that name, even when the
    // QDBusConnection object is gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

} // namespace

#include "RowCommandsTest.moc"
