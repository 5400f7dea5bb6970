// The conversion list as the list view sees it: row count, cells by column, removal, duplicates.
#include "app/LarkwaveAppDelegate.h"

#include "platform/ListView.h"

#include <stdexcept>

int LarkwaveAppDelegate::numberOfRowsInTableView(const platform::ListView&) const
{
    return static_cast<int>(arrayData.size());
}

QVariant LarkwaveAppDelegate::objectValueForTableColumn(const platform::ListView&,
                                                        const QString& columnIdentifier, int rowIndex) const
{
    if (!(rowIndex >= 0 && rowIndex < arrayData.size()))
        throw std::logic_error("Invalid parameter not satisfying: rowIndex >= 0 && rowIndex < [arrayData count]");
    return arrayData.at(rowIndex)->value(columnIdentifier);
}

void LarkwaveAppDelegate::RemoveFiles()
{
    // Every selected row's own entry goes: the view shows the rows as they were before any
    // removal, so row i of the view is entry i of the list as it stood. One pass keeps the rest
    // in order, which stays quick for long lists.
    const int rows = tableView->numberOfRows();
    QList<FileEntryPtr> kept;
    kept.reserve(arrayData.size());
    for (qsizetype index = 0; index < arrayData.size(); ++index) {
        if (!(index < rows && tableView->isRowSelected(static_cast<int>(index))))
            kept.append(arrayData.at(index));
    }
    arrayData = std::move(kept);
    tableView->deselectAll();
    tableView->reloadData();
}

bool LarkwaveAppDelegate::isFileinList(const QString& path) const
{
    for (const FileEntryPtr& entry : arrayData) {
        if (entry->fileName() == path)
            return true;
    }
    return false;
}
