// The list view role on a ConversionTableView: rows from the controller, drops to the controller.
#pragma once

#include "platform/ListView.h"

class LarkwaveAppDelegate;

namespace desktop {

class ConversionTableModel;
class ConversionTableView;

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
    ConversionTableModel& model() const { return *model_; }

private:
    ConversionTableView& view_;
    LarkwaveAppDelegate& controller_;
    ConversionTableModel* model_;
};

} // namespace desktop
