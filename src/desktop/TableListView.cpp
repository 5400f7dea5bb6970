// The list view role on a ConversionTableView.
#include "desktop/TableListView.h"

#include "app/LarkwaveAppDelegate.h"
#include "desktop/ConversionTableModel.h"
#include "desktop/ConversionTableView.h"
#include "desktop/ListSortModel.h"
#include "desktop/MimeDraggingInfo.h"
#include "desktop/StatusDelegate.h"

#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace desktop {

namespace {

// Keeps room for the name, which takes what the other columns leave: on a narrow window (a
// small screen, a large scale) the others give up width in proportion, down to what their
// headers need, and take back the widths they were given or dragged to once there is room.
class NameRoom : public QObject {
public:
    NameRoom(QTableView& view, QHeaderView& header) : QObject(&header), view_(view), header_(header)
    {
        for (int column = 0; column < header_.count(); ++column) {
            if (column != ConversionTableModel::NameColumn)
                wanted_.insert(column, header_.sectionSize(column));
        }
        connect(&header_, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
            if (!fitting_ && column != ConversionTableModel::NameColumn)
                wanted_.insert(column, size);
        });
        view_.viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            fit();
        return false;
    }

private:
    void fit()
    {
        const int width = view_.viewport()->width();
        // A quarter of the list for the name, at the least: the widths given at first leave it
        // more on a window of the first size.
        int room = width - width / 4;
        QHash<int, int> fitted = wanted_;
        int total = 0;
        for (const int wanted : std::as_const(wanted_))
            total += wanted;
        if (total > room) {
            // In proportion; a column that would go below what its header needs keeps that, and
            // the others share what is left.
            QList<int> shrinking = wanted_.keys();
            for (bool settled = false; !settled && total > 0;) {
                settled = true;
                for (qsizetype i = 0; i < shrinking.size(); ++i) {
                    const int column = shrinking.at(i);
                    const int least = std::min(wanted_.value(column), headerWidth(column));
                    if (qint64(wanted_.value(column)) * room / total < least) {
                        fitted.insert(column, least);
                        room -= least;
                        total -= wanted_.value(column);
                        shrinking.removeAt(i);
                        settled = false;
                        break;
                    }
                }
            }
            for (const int column : std::as_const(shrinking))
                fitted.insert(column, total > 0 ? static_cast<int>(qint64(wanted_.value(column)) * std::max(room, 0) / total) : 0);
        }
        fitting_ = true;
        for (auto it = fitted.cbegin(); it != fitted.cend(); ++it) {
            if (header_.sectionSize(it.key()) != it.value())
                header_.resizeSection(it.key(), it.value());
        }
        fitting_ = false;
    }

    // What the column's header needs: its title, its margins and a sort mark.
    int headerWidth(int column) const
    {
        const QString title = header_.model() ? header_.model()->headerData(column, Qt::Horizontal).toString() : QString();
        const int margin = header_.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header_);
        const int mark = header_.style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, &header_);
        return header_.fontMetrics().horizontalAdvance(title) + 4 * margin + mark;
    }

    QTableView& view_;
    QHeaderView& header_;
    QHash<int, int> wanted_;
    bool fitting_ = false;
};

} // namespace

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
    new NameRoom(view_, *header);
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
    // Drag events over the cells arrive at the viewport, so it is switched together with the view.
    view_.viewport()->setAcceptDrops(!types.isEmpty());
}

void TableListView::setAllowsMultipleSelection(bool allows)
{
    view_.setSelectionMode(allows ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

} // namespace desktop
