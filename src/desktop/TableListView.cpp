// The list view role on a ConversionTableView.
#include "desktop/TableListView.h"

#include "app/LarkwaveAppDelegate.h"
#include "desktop/ConversionTableModel.h"
#include "desktop/ConversionTableView.h"
#include "desktop/ListSortModel.h"
#include "desktop/MimeDraggingInfo.h"
#include "desktop/StatusDelegate.h"

#include <QHeaderView>

namespace desktop {

TableListView::TableListView(ConversionTableView& view, LarkwaveAppDelegate& controller)
    : view_(view), controller_(controller), model_(new ConversionTableModel(controller, *this, &view))
{
    // The view shows the list through a sorter, which keeps the list's order until a header is clicked.
    sorter_ = new ListSortModel(&view);
    sorter_->setSourceModel(model_);
    view_.setModel(sorter_);
    sortOnHeaderClicks(*view_.horizontalHeader(), *sorter_, [this] { return !controller_.isConverting(); });
    view_.setItemDelegateForColumn(ConversionTableModel::StatusColumn, new StatusDelegate(&view_));
    view_.setSelectionBehavior(QAbstractItemView::SelectRows);
    view_.setSelectionMode(QAbstractItemView::SingleSelection);
    view_.setDragDropMode(QAbstractItemView::DropOnly);
    view_.setAcceptDrops(false);

    QHeaderView* header = view_.horizontalHeader();
    header->setStretchLastSection(false);
    // The name takes what the others leave; those keep the widths the user drags them to.
    header->setSectionResizeMode(ConversionTableModel::NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ConversionTableModel::DurationColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(ConversionTableModel::StatusColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(ConversionTableModel::FolderColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(ConversionTableModel::OutputColumn, QHeaderView::Interactive);
    header->resizeSection(ConversionTableModel::DurationColumn, 90);
    header->resizeSection(ConversionTableModel::StatusColumn, 160);
    header->resizeSection(ConversionTableModel::FolderColumn, 130);
    header->resizeSection(ConversionTableModel::OutputColumn, 220);
    // The folder is read with the name: two "01 Intro.flac" are told apart there.
    header->moveSection(header->visualIndex(ConversionTableModel::FolderColumn), 1);
    // Paths lose their middle, not the end that names the file.
    view_.setItemDelegateForColumn(ConversionTableModel::FolderColumn, new MiddleElidingDelegate(&view_));
    view_.setItemDelegateForColumn(ConversionTableModel::OutputColumn, new MiddleElidingDelegate(&view_));

    view_.validateDrop = [this](const QMimeData& mimeData, ConversionTableView::DropTarget target) {
        const MimeDraggingInfo info(mimeData);
        return controller_.validateDrop(*this, info, target.row, target.operation) != platform::DragOperation::None;
    };
    view_.acceptDrop = [this](const QMimeData& mimeData, ConversionTableView::DropTarget target) {
        const MimeDraggingInfo info(mimeData);
        if (controller_.acceptDrop(*this, info, target.row, target.operation))
            return true;
        // Refused, as the list is the run's; not lost, though.
        const std::optional<QStringList> paths = info.propertyListForType(QLatin1String(platform::kFilenamesPboardType));
        if (controller_.isConverting() && droppedDuringRun && paths && !paths->isEmpty()) {
            droppedDuringRun(*paths);
            return true;
        }
        return false;
    };
}

int TableListView::numberOfRows() const
{
    return model_->rowCount();
}

bool TableListView::isRowSelected(int row) const
{
    const QItemSelectionModel* selection = view_.selectionModel();
    return selection && selection->isRowSelected(viewIndexOfListRow(*sorter_, row).row(), {});
}

void TableListView::deselectAll()
{
    view_.clearSelection();
}

void TableListView::reloadData()
{
    model_->reload();
}

void TableListView::reloadRow(int row)
{
    model_->reloadRow(row);
}

void TableListView::registerForDraggedTypes(const QStringList& types)
{
    view_.setDropTypes(types);
    view_.setAcceptDrops(!types.isEmpty());
    view_.viewport()->setAcceptDrops(!types.isEmpty());
}

void TableListView::setAllowsMultipleSelection(bool allows)
{
    view_.setSelectionMode(allows ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

} // namespace desktop
