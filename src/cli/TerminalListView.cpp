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
        const QVariant value = dataSource_->objectValueForTableColumn(*this, FileEntry::kStatus, row);
        std::optional<QString> status;
        if (value.isValid())
            status = value.toString();
        if (row >= known) {
            statuses_[row] = status;
            continue;
        }
        if (status == statuses_.at(row))
            continue;
        statuses_[row] = status;
        if (status && onStatusChanged)
            onStatusChanged(row, *status);
    }
}

} // namespace cli
