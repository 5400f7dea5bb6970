// What can be done with one row of the list.
#include "desktop/RowCommands.h"

#include "app/LarkwaveAppDelegate.h"
#include "desktop/EncoderOutputDialog.h"
#include "desktop/ListSortModel.h"
#include "desktop/LauncherEntry.h"
#include "encoding/run/EncoderMessages.h"
#include "encoding/run/RowStatus.h"
#include "platform/Application.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QUrl>

namespace desktop {

namespace {

// A file manager that takes longer than this to answer is not going to show the file.
constexpr int kFileManagerTimeoutMilliseconds = 5000;

QString summaryOf(const FileEntry& entry)
{
    const std::optional<RowStatus>& status = entry.rowStatus();
    if (!status || !status->isFinished())
        return QObject::tr("Not converted yet.");
    if (status->stopped)
        return QObject::tr("Stopped before it was done.");
    if (status->state == RowStatus::State::Failed)
        return status->reason.isEmpty() ? QObject::tr("Failed.") : QObject::tr("Failed: %1").arg(encoding::reasonSentence(status->reason));
    if (status->state == RowStatus::State::Skipped)
        return QObject::tr("Skipped: %1.").arg(status->reason);
    if (status->state == RowStatus::State::TagsUpdated)
        return QObject::tr("Tags updated: its MP3 was up to date but for its tags.");
    if (status->state == RowStatus::State::Moved)
        return QObject::tr("Moved: its MP3, made before, now has the name it should.");
    return status->warnings.isEmpty()
        ? QObject::tr("Successful.")
        : QObject::tr("Successful, with a warning: %1").arg(encoding::warningSentences(status->warnings).join(QLatin1Char(' ')));
}

} // namespace

RowCommands::RowCommands(LarkwaveAppDelegate& controller, QTableView& table, QAction& showOutputAction,
                         QAction& showEncoderOutputAction, QAction& removeAction, platform::Workspace& workspace,
                         platform::Application& application, QObject* parent)
    : QObject(parent),
      controller_(controller),
      table_(table),
      showOutput_(showOutputAction),
      showEncoderOutput_(showEncoderOutputAction),
      remove_(removeAction),
      workspace_(workspace),
      application_(application)
{
    connect(&showOutput_, &QAction::triggered, this, [this] { showOutputFile(currentRow()); });
    connect(&showEncoderOutput_, &QAction::triggered, this, [this] { showEncoderOutput(currentRow()); });
    connect(&table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { activate(listRowOf(index)); });
    connect(&table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (QMenu* menu = contextMenuAt(point))
            menu->popup(table_.viewport()->mapToGlobal(point));
    });

    QAbstractItemModel* model = table_.model();
    connect(model, &QAbstractItemModel::dataChanged, this, &RowCommands::updateActions);
    connect(model, &QAbstractItemModel::rowsInserted, this, &RowCommands::updateActions);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &RowCommands::updateActions);
    connect(table_.selectionModel(), &QItemSelectionModel::currentChanged, this, &RowCommands::updateActions);
    updateActions();
}

int RowCommands::currentRow() const
{
    const QModelIndex current = table_.currentIndex();
    const int row = current.isValid() ? listRowOf(current) : -1;
    return row >= 0 && row < controller_.arrayData.size() ? row : -1;
}

void RowCommands::updateActions()
{
    const int row = currentRow();
    const FileEntry* entry = row >= 0 ? controller_.arrayData.at(row).get() : nullptr;
    // A path is enough to enable the action; whether the file still exists is checked when it is
    // used. The encoder's output can be opened once the row is finished, or earlier if there is
    // already some text.
    showOutput_.setEnabled(entry && !entry->outputPath().isEmpty());
    showEncoderOutput_.setEnabled(entry && (entry->isFinished() || !entry->encoderOutput().isEmpty()));
}

// Builds the menu without showing it; the caller pops it up. A point below the last row gives null
// and leaves the selection alone.
QMenu* RowCommands::contextMenuAt(const QPoint& viewportPoint)
{
    const QModelIndex index = table_.indexAt(viewportPoint);
    if (!index.isValid())
        return nullptr;
    // The menu is about the row under the pointer: it becomes the selection unless it is part of it.
    QItemSelectionModel* selection = table_.selectionModel();
    // With rows 2 to 4 selected, a click on row 3 keeps all three, so that Remove can apply to
    // them, while a click on row 7 selects row 7 alone.
    if (!selection->isRowSelected(index.row(), {}))
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The current row moves without changing the selection, because the show actions go by the
    // current row.
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // Needed even though currentChanged is connected: that signal stays silent when the clicked
    // cell was already current.
    updateActions();

    auto* menu = new QMenu(&table_);
    menu->setObjectName(QStringLiteral("rowMenu"));
    // The menu deletes itself on closing. The actions stay, as addAction does not take ownership
    // of an existing action.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(&showOutput_);
    menu->addAction(&showEncoderOutput_);
    menu->addSeparator();
    menu->addAction(&remove_);
    return menu;
}

// An output file is preferred over the encoder's text. A row that has no output path and is not
// finished does nothing on a double click.
void RowCommands::activate(int row)
{
    if (row < 0 || row >= controller_.arrayData.size())
        return;
    const FileEntry& entry = *controller_.arrayData.at(row);
    if (!entry.outputPath().isEmpty())
        showOutputFile(row);
    else if (entry.isFinished())
        showEncoderOutput(row);
}

void RowCommands::showEncoderOutput(int row)
{
    if (row < 0 || row >= controller_.arrayData.size())
        return;
    const FileEntry& entry = *controller_.arrayData.at(row);
    auto* dialog = new EncoderOutputDialog(entry.fileTitle(), summaryOf(entry), entry.encoderOutput(), table_.window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open returns at once instead of waiting for the dialog to close, which is why the dialog is
    // on the heap and deletes itself.
    dialog->open();
}

void RowCommands::showOutputFile(int row)
{
    if (row < 0 || row >= controller_.arrayData.size())
        return;
    // Kept as a string of its own, since the reply handler below needs it later, when the row may
    // have moved or been removed.
    const QString path = controller_.arrayData.at(row)->outputPath();
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        application_.showNotice(tr("The output file is gone."), tr("%1 is no longer there.").arg(path));
        return;
    }

    // Without a session bus, or with askFileManager off, the connection is one that was never
    // opened. isConnected is then false and the folder is opened directly.
    QDBusConnection bus = askFileManager && LauncherEntry::hasSessionBus() ? QDBusConnection::sessionBus()
                                                                           : QDBusConnection(QString());
    if (!bus.isConnected()) {
        openFolderOf(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // The call is asynchronous, so a slow file manager does not freeze the window. Running past
    // the timeout counts as an error too, and the folder then opens after five seconds.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path] {
        // No file manager on the bus, or one that refused: the folder is the next best thing.
        if (watcher->isError())
            openFolderOf(path);
        // Deleted later and not at once, because this code runs inside the watcher's own signal.
        watcher->deleteLater();
    });
}

void RowCommands::openFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The answer comes through the callback, which carries its own copy of the folder for the
    // notice. The user is told only when opening failed.
    workspace_.openFileAsync(folder, [this, folder](bool opened) {
        if (!opened)
            application_.showNotice(tr("The folder could not be opened."),
                                    tr("No file manager answered for %1.").arg(folder));
    });
}

} // namespace desktop
