// The conversion list as a Qt table model.
#include "desktop/ConversionTableModel.h"

#include "app/FileEntry.h"
#include "app/ItemFile.h"
#include "app/LarkwaveAppDelegate.h"
#include "encoding/run/EncoderMessages.h"
#include "encoding/run/RowStatus.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <memory>

namespace desktop {

ConversionTableModel::ConversionTableModel(LarkwaveAppDelegate& controller, const platform::ListView& view, QObject* parent)
    : QAbstractTableModel(parent), controller_(controller), view_(view)
{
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
    default:
        return {};
    }
}

int ConversionTableModel::rowCount(const QModelIndex& parent) const
{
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
        return cell(row, column).toString();
    case Qt::ToolTipRole:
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
    const qint64 minutes = seconds / 60 % 60;
    const qint64 rest = seconds % 60;
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    }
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
        return encoding::warningSentence(status->warning);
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
    if (warningIcon_.isNull()) {
        warningIcon_ = QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                        QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
    return warningIcon_;
}

void ConversionTableModel::reloadRow(int row)
{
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
    return std::clamp(status->percent, 0, 100);
}

} // namespace desktop
