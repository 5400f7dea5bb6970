// The list view role on a terminal: nothing to draw, but each reload reports the rows whose status changed.
#pragma once

#include "platform/ListView.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class LarkwaveAppDelegate;

namespace cli {

class TerminalListView : public platform::ListView {
public:
    // Called from reloadData, in row order, for each row whose status differs from the last reload.
    // Rows that first appear in a reload are taken as they are, without a call.
    std::function<void(int row, const QString& status)> onStatusChanged;

    void setDataSource(const LarkwaveAppDelegate* dataSource) { dataSource_ = dataSource; }

    int numberOfRows() const override { return static_cast<int>(statuses_.size()); }
    bool isRowSelected(int) const override { return false; }
    void deselectAll() override {}
    void reloadData() override;
    // Reports that one row, when its status differs from the last one seen.
    void reloadRow(int row) override;
    void registerForDraggedTypes(const QStringList&) override {}
    void setAllowsMultipleSelection(bool) override {}

private:
    std::optional<QString> statusOf(int row) const;
    void compareRow(int row);

    const LarkwaveAppDelegate* dataSource_ = nullptr;
    QList<std::optional<QString>> statuses_;
};

} // namespace cli
