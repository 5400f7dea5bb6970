// The list view role on a ConversionTableView: rows from the controller, drops to the controller.
#pragma once

#include "platform/ListView.h"

#include <QStringList>

#include <functional>

class LarkwaveAppDelegate;

namespace desktop {

class ConversionTableModel;
class ConversionTableView;
class ListSortModel;

class TableListView : public platform::ListView {
public:
    // Sets the view's model, delegate and drop handlers; the view keeps them.
    TableListView(ConversionTableView& view, LarkwaveAppDelegate& controller);

    int numberOfRows() const override;
    bool isRowSelected(int row) const override;
    void deselectAll() override;
    void reloadData() override;
    void reloadRow(int row) override;
    void registerForDraggedTypes(const QStringList& types) override;
    void setAllowsMultipleSelection(bool allows) override;

    ConversionTableView& view() const { return view_; }

    // Files dropped during a run, which the controller refuses as the list is the run's: handed
    // here, sorted as a drop is, for a front end that adds them once the run has ended.
    std::function<void(const QStringList& paths)> droppedDuringRun;
    ConversionTableModel& model() const { return *model_; }

private:
    ConversionTableView& view_;
    LarkwaveAppDelegate& controller_;
    ConversionTableModel* model_;
    ListSortModel* sorter_;
};

} // namespace desktop
