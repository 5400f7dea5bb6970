// Reading the rows' statuses back through the data source, as a drawn table would.
#include "cli/TerminalListView.h"

#include "app/FileEntry.h"
#include "app/LarkwaveAppDelegate.h"

namespace cli {

void TerminalListView::reloadData()
{
    if (!dataSource_)
        return;
    const int rows = dataSource_->numberOfRowsInTableView(*this);
    const qsizetype known = std::min<qsizetype>(statuses_.size(), rows);
    statuses_.resize(rows);
    for (int row = 0; row < rows; ++row) {
        if (row >= known)
            statuses_[row] = statusOf(row);
        else
            compareRow(row);
    }
}

void TerminalListView::reloadRow(int row)
{
    if (!dataSource_ || row < 0 || row >= statuses_.size()
        || row >= dataSource_->numberOfRowsInTableView(*this)) {
        reloadData();
        return;
    }
    compareRow(row);
}

std::optional<QString> TerminalListView::statusOf(int row) const
{
    const QVariant value = dataSource_->objectValueForTableColumn(*this, FileEntry::kStatus, row);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void TerminalListView::compareRow(int row)
{
    const std::optional<QString> status = statusOf(row);
    if (status == statuses_.at(row))
        return;
    statuses_[row] = status;
    if (status && onStatusChanged)
        onStatusChanged(row, *status);
}

} // namespace cli
