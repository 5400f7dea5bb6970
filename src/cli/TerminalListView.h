// The list view role on a terminal: nothing to draw; the run's notices reach the report through the session.
#pragma once

#include "platform/ListView.h"

class LarkwaveAppDelegate;

namespace cli {

class TerminalListView : public platform::ListView {
public:
    void setDataSource(const LarkwaveAppDelegate* dataSource) { dataSource_ = dataSource; }

    int numberOfRows() const override { return rows_; }
    bool isRowSelected(int) const override { return false; }
    void deselectAll() override {}
    // Takes the data source's row count, as a drawn table would.
    void reloadData() override;
    void reloadRow(int) override {}
    void registerForDraggedTypes(const QStringList&) override {}
    void setAllowsMultipleSelection(bool) override {}

private:
    const LarkwaveAppDelegate* dataSource_ = nullptr;
    int rows_ = 0;
};

} // namespace cli
