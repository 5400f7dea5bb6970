// The list view role: the table that shows the conversion list and takes dropped files.
#pragma once

#include <QStringList>

namespace platform {

class ListView {
public:
    virtual ~ListView() = default;

    // The number of rows the view shows now, as of its last reload.
    virtual int numberOfRows() const = 0;
    virtual bool isRowSelected(int row) const = 0;
    virtual void deselectAll() = 0;
    // Asks the data source again for the row count and the cells, and redraws.
    virtual void reloadData() = 0;
    // One row's cells changed, not the row count: a view that can redraws that row alone.
    virtual void reloadRow(int row)
    {
        static_cast<void>(row);
        reloadData();
    }
    virtual void registerForDraggedTypes(const QStringList& types) = 0;
    virtual void setAllowsMultipleSelection(bool allows) = 0;
};

} // namespace platform
