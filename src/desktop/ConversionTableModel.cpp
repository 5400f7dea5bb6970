// The conversion list as a Qt table model.
#include "desktop/ConversionTableModel.h"

#include "app/FileEntry.h"
#include "app/ItemFile.h"
#include "app/LarkwaveAppDelegate.h"
#include "encoding/run/EncoderMessages.h"
#include "encoding/run/RowStatus.h"

#include "desktop/OutputLayoutForm.h"
#include "encoding/naming/OutputLayout.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>

#include <algorithm>
#include <memory>

namespace desktop {

ConversionTableModel::ConversionTableModel(LarkwaveAppDelegate& controller, const platform::ListView& view, QObject* parent)
    : QAbstractTableModel(parent), controller_(controller), view_(view),
      reader_(new TargetReader(controller.probeTimeout(), false, this))
{
    connect(reader_, &TargetReader::answered, this, &ConversionTableModel::answered);
}

QString ConversionTableModel::columnIdentifier(int column)
{
    switch (column) {
    case NameColumn:
        return FileEntry::kFileTitle;
    case DurationColumn:
        return FileEntry::kItem;
    case StatusColumn:
        return FileEntry::kStatus;
    // Both follow from the source's path (and, for the MP3, from the settings).
    case FolderColumn:
    case OutputColumn:
        return FileEntry::kFileName;
    default:
        return {};
    }
}

int ConversionTableModel::rowCount(const QModelIndex& parent) const
{
    // rows_ is the count last announced to the views, not the controller's present one: Qt
    // requires the two to change together, between a begin and an end call. Cells of a table have
    // no children, hence 0 under a valid parent.
    return parent.isValid() ? 0 : rows_;
}

int ConversionTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

Qt::ItemFlags ConversionTableModel::flags(const QModelIndex& index) const
{
    // No cell takes a drop itself, so the view offers drops between rows only.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Returns a reference, so the case of a vanished row needs a static empty value to refer to. Only
// the upper bound is checked; data() passes rows from a valid index.
const std::optional<RowStatus>& ConversionTableModel::statusOf(int row) const
{
    static const std::optional<RowStatus> none;
    if (row >= controller_.numberOfRowsInTableView(view_))
        return none;
    return controller_.arrayData.at(row)->rowStatus();
}

QVariant ConversionTableModel::cell(int row, int column) const
{
    // The list may have shrunk since the last reload; such a row has nothing to show until then.
    if (row >= controller_.numberOfRowsInTableView(view_))
        return {};
    return controller_.objectValueForTableColumn(view_, columnIdentifier(column), row);
}

QVariant ConversionTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_)
        return {};
    const int row = index.row();
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole:
        if (column == DurationColumn) {
            const auto item = cell(row, column).value<std::shared_ptr<ItemFile>>();
            return item ? formatDuration(item->nLength()) : QString();
        }
        // Every part of the status cell comes from the row's status value, shown as text only here.
        if (column == StatusColumn) {
            const std::optional<RowStatus>& status = statusOf(row);
            return status ? status->text() : QString();
        }
        if (column == FolderColumn && row < controller_.numberOfRowsInTableView(view_))
            return folderOf(*controller_.arrayData.at(row));
        if (column == OutputColumn && row < controller_.numberOfRowsInTableView(view_))
            return shownOutput(outputOf(row), *controller_.arrayData.at(row), controller_.outputDir());
        return cell(row, column).toString();
    case SortRole:
        if (row >= controller_.numberOfRowsInTableView(view_))
            return {};
        if (column == DurationColumn) {
            const auto item = cell(row, column).value<std::shared_ptr<ItemFile>>();
            return item ? item->nLength() : 0;
        }
        if (column == StatusColumn) {
            // Waiting and under way first, then the ends, the ones that need a look last.
            const std::optional<RowStatus>& status = statusOf(row);
            if (!status)
                return 0;
            return status->stopped ? static_cast<int>(RowStatus::State::Moved) + 2 : static_cast<int>(status->state) + 1;
        }
        return data(index, Qt::DisplayRole);
    case Qt::ToolTipRole:
        if (column == FolderColumn && row < controller_.numberOfRowsInTableView(view_))
            return QFileInfo(controller_.arrayData.at(row)->fileName()).absolutePath();
        if (column == OutputColumn) {
            const QString output = outputOf(row);
            if (output.isEmpty())
                return {};
            const FileEntry& entry = *controller_.arrayData.at(row);
            return entry.outputPath().isEmpty() ? tr("Goes to %1 (a number is added if the name is taken)").arg(output)
                                                : output;
        }
        if (column == NameColumn && row < controller_.numberOfRowsInTableView(view_))
            return controller_.objectValueForTableColumn(view_, FileEntry::kFileName, row);
        if (column == StatusColumn && row < controller_.numberOfRowsInTableView(view_)) {
            const FileEntry& entry = *controller_.arrayData.at(row);
            const QString tip = toolTipOf(entry.rowStatus(), entry.outputPath());
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return {};
    case Qt::DecorationRole:
        // A mark beside the status says there is more to read in its tooltip; a stopped row's
        // is not a warning, as nothing went wrong with its file.
        if (column == StatusColumn) {
            const std::optional<RowStatus>& status = statusOf(row);
            if (status && status->stopped)
                return stoppedIcon();
            if (!explanationOf(status).isEmpty())
                return warningIcon();
        }
        return {};
    case Qt::TextAlignmentRole:
        if (column == DurationColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case PercentRole:
        if (column == StatusColumn) {
            if (const std::optional<int> percent = percentOf(statusOf(row)))
                return *percent;
        }
        return {};
    default:
        return {};
    }
}

QVariant ConversionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case NameColumn:
            return tr("Name");
        case DurationColumn:
            return tr("Duration");
        case StatusColumn:
            return tr("Status");
        case FolderColumn:
            return tr("Folder");
        case OutputColumn:
            return tr("MP3");
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section == DurationColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void ConversionTableModel::reload()
{
    // Whether an album has another disc may change with the rows: such names are worked out again.
    if (encoding::templateNames(controller_.outputLayout().pattern, QStringLiteral("disc"))) {
        planned_.clear();
        asked_.clear();
    }
    const int count = controller_.numberOfRowsInTableView(view_);
    if (count > rows_) {
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    } else if (count < rows_) {
        beginRemoveRows({}, count, rows_ - 1);
        rows_ = count;
        endRemoveRows();
    }
    // The view repaints only the part of these rows that is on screen.
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, ColumnCount - 1));
}

QString ConversionTableModel::formatDuration(qint64 seconds)
{
    if (seconds < 0)
        return {};
    const qint64 hours = seconds / 3600;
    // Evaluated from left to right: 3725 seconds are 62 whole minutes, and 62 % 60 leaves 2,
    // giving "1:02:05".
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    }
    // Below an hour the minutes are not padded: 65 gives "1:05" and 59 gives "0:59".
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

QString ConversionTableModel::explanationOf(const std::optional<RowStatus>& status)
{
    if (!status)
        return {};
    if (status->stopped)
        return tr("Stopped before it was done; what it had written was removed.");
    if (status->state == RowStatus::State::Failed)
        return encoding::reasonSentence(status->reason);
    if (status->state == RowStatus::State::Successful)
        return encoding::warningSentences(status->warnings).join(QLatin1Char('\n'));
    return {};
}

QString ConversionTableModel::toolTipOf(const std::optional<RowStatus>& status, const QString& outputPath)
{
    QStringList lines;
    if (const QString why = explanationOf(status); !why.isEmpty())
        lines << why;
    if (status && !outputPath.isEmpty()) {
        if (status->state == RowStatus::State::Skipped)
            lines << tr("Already converted: %1").arg(outputPath);
        else if (status->state == RowStatus::State::TagsUpdated)
            lines << tr("Tags written again in %1").arg(outputPath);
        else if (status->state == RowStatus::State::Moved)
            lines << tr("Moved to %1").arg(outputPath);
        else if (status->state == RowStatus::State::Successful)
            lines << tr("Written to %1").arg(outputPath);
    }
    return lines.join(QLatin1Char('\n'));
}

QIcon ConversionTableModel::stoppedIcon() const
{
    if (stoppedIcon_.isNull()) {
        stoppedIcon_ = QIcon::fromTheme(QStringLiteral("process-stop"),
                                        QApplication::style()->standardIcon(QStyle::SP_BrowserStop));
    }
    return stoppedIcon_;
}

QIcon ConversionTableModel::warningIcon() const
{
    // Made on first use and kept, since data() asks for it on each paint of a marked row. The
    // style's icon stands in when the icon theme has none.
    if (warningIcon_.isNull()) {
        warningIcon_ = QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                        QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
    return warningIcon_;
}

void ConversionTableModel::reloadRow(int row)
{
    // When the counts differ, the row number may no longer mean the same entry and the views must
    // first hear of the new count, so the whole list is reloaded. A row out of range is treated
    // the same way.
    if (row < 0 || row >= rows_ || rows_ != controller_.numberOfRowsInTableView(view_)) {
        reload();
        return;
    }
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

std::optional<int> ConversionTableModel::percentOf(const std::optional<RowStatus>& status)
{
    if (!status || status->state != RowStatus::State::Converting)
        return std::nullopt;
    // Values outside the bar's range are pulled in: 103 becomes 100 and -1 becomes 0.
    return std::clamp(status->percent, 0, 100);
}

QString ConversionTableModel::shownPath(const QString& path)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QLatin1String("/") && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString ConversionTableModel::shownOutput(const QString& output, const FileEntry& entry, const QString& outputDir)
{
    if (output.isEmpty())
        return {};
    // What tells two rows apart is below the folder they share; the whole path is in the tooltip.
    const QString root = QDir::cleanPath(outputDir);
    if (!root.isEmpty() && root != QLatin1String("/") && output.startsWith(root + QLatin1Char('/')))
        return output.mid(root.size() + 1);
    // Beside its source: below the source's folder, which the folder column names.
    const QString besideFolder = QFileInfo(entry.fileName()).absolutePath();
    if (besideFolder != QLatin1String("/") && output.startsWith(besideFolder + QLatin1Char('/')))
        return output.mid(besideFolder.size() + 1);
    return shownPath(output);
}

QString ConversionTableModel::folderOf(const FileEntry& entry)
{
    if (entry.addedFolder().isEmpty())
        return shownPath(QFileInfo(entry.fileName()).absolutePath());
    const QString below = encoding::relativeFolder({entry.fileName(), entry.addedFolder()});
    return below.isEmpty() ? QFileInfo(entry.addedFolder()).fileName() : below;
}

QString ConversionTableModel::outputOf(int row) const
{
    if (row >= controller_.numberOfRowsInTableView(view_))
        return {};
    const FileEntry& entry = *controller_.arrayData.at(row);
    if (!entry.outputPath().isEmpty())
        return entry.outputPath();
    if (entry.isFinished())
        return {};
    // Worked out again whenever the settings that decide it have changed.
    const encoding::OutputLayout layout = controller_.outputLayout();
    const bool beside = controller_.outputBesideSource();
    if (layout.kind != encoding::OutputLayout::Kind::Template)
        return previewPath(controller_.outputTarget({entry.fileName(), entry.addedFolder()}, layout, beside));
    const QString key = layout.text() + QLatin1Char('\n') + (beside ? QStringLiteral("beside") : controller_.outputDir());
    if (key != plannedFor_) {
        planned_.clear();
        asked_.clear();
        plannedFor_ = key;
    }
    const auto known = [this](const FileEntry& row) {
        const auto found = planned_.constFind(&row);
        return found != planned_.constEnd() && found->entry.lock().get() == &row ? &*found : nullptr;
    };
    if (const Planned* planned = known(entry))
        return planned->path.value_or(QString());
    // The rows around it too, at once: whether an album has another disc is a matter of its
    // neighbours, and the rows around are the ones drawn next. Those not known yet are asked for
    // first, the others come as their neighbours.
    constexpr int kAround = 32;
    const int first = std::max(0, row - kAround);
    const int last = std::min(static_cast<int>(controller_.arrayData.size()) - 1, row + kAround);
    TargetReader::Question question;
    QList<encoding::RowPlace> neighbours;
    Asked asked;
    // The row drawn first: a source before it that does not answer holds it for the time limit.
    QList<int> order{row};
    for (int other = first; other <= last; ++other) {
        if (other != row)
            order << other;
    }
    for (const int other : order) {
        const FileEntryPtr& neighbour = controller_.arrayData.at(other);
        const encoding::RowPlace place{neighbour->fileName(), neighbour->addedFolder()};
        if (known(*neighbour) || !neighbour->outputPath().isEmpty() || neighbour->isFinished()) {
            neighbours << place;
            continue;
        }
        question.rows << place;
        asked.rows << neighbour;
        planned_.insert(neighbour.get(), {neighbour, std::nullopt});
    }
    question.wanted = question.rows.size();
    question.rows << neighbours;
    question.layout = layout;
    question.outputDir = controller_.outputDir();
    question.besideSource = beside;
    asked.left = question.wanted;
    asked_.insert(reader_->ask(std::move(question)), std::move(asked));
    return {};
}

void ConversionTableModel::answered(const TargetReader::Answer& answer)
{
    const auto found = asked_.find(answer.ticket);
    if (found == asked_.end())
        return; // asked under settings since changed
    const std::shared_ptr<const FileEntry> entry = found->rows.value(answer.row).lock();
    if (--found->left <= 0)
        asked_.erase(found);
    if (!entry)
        return;
    const auto planned = planned_.find(entry.get());
    if (planned == planned_.end() || planned->entry.lock() != entry)
        return;
    // A source whose tags did not come in time shows no MP3.
    planned->path = answer.target ? previewPath(*answer.target) : QString();
    // The row may have moved since it was asked for; the view repaints only what is on screen.
    if (rows_ > 0)
        emit dataChanged(index(0, OutputColumn), index(rows_ - 1, OutputColumn));
}

} // namespace desktop
