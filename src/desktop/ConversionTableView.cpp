// The table that shows the conversion list, and its drops.
#include "desktop/ConversionTableView.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>

namespace desktop {

namespace {

// Dropped files are added to the list, never moved: a file manager that is told "move" may delete
// the originals once the drop is done.
Qt::DropAction addingAction(const QDropEvent& event)
{
    if (event.possibleActions() & Qt::CopyAction)
        return Qt::CopyAction;
    if (event.possibleActions() & Qt::LinkAction)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

} // namespace

ConversionTableView::ConversionTableView(QWidget* parent)
    : QTableView(parent)
{
    setDropIndicatorShown(false);
}

bool ConversionTableView::carriesDropType(const QMimeData* mimeData) const
{
    if (!mimeData)
        return false;
    for (const QString& type : dropTypes_) {
        if (mimeData->hasFormat(type))
            return true;
    }
    return false;
}

ConversionTableView::DropTarget ConversionTableView::dropTargetAt(const QPoint& viewportPoint) const
{
    const QModelIndex index = indexAt(viewportPoint);
    if (!index.isValid())
        return {model() ? model()->rowCount() : 0, platform::DropOperation::Above};
    const QRect rect = visualRect(index);
    const int row = viewportPoint.y() < rect.center().y() ? index.row() : index.row() + 1;
    return {row, platform::DropOperation::Above};
}

void ConversionTableView::dragEnterEvent(QDragEnterEvent* event)
{
    const Qt::DropAction action = addingAction(*event);
    if (!acceptDrops() || !carriesDropType(event->mimeData()) || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    setState(DraggingState);
    event->setDropAction(action);
    event->accept();
}

void ConversionTableView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base class scrolls the list when the drag nears its edge.
    QTableView::dragMoveEvent(event);
    const Qt::DropAction action = addingAction(*event);
    const bool allowed = acceptDrops() && carriesDropType(event->mimeData()) && action != Qt::IgnoreAction
        && validateDrop && validateDrop(*event->mimeData(), dropTargetAt(event->position().toPoint()));
    if (allowed) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}

void ConversionTableView::dropEvent(QDropEvent* event)
{
    stopAutoScroll();
    setState(NoState);
    const Qt::DropAction action = addingAction(*event);
    const DropTarget target = dropTargetAt(event->position().toPoint());
    const bool taken = acceptDrops() && carriesDropType(event->mimeData()) && action != Qt::IgnoreAction
        && validateDrop && validateDrop(*event->mimeData(), target) && acceptDrop
        && acceptDrop(*event->mimeData(), target);
    if (taken) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
    viewport()->update();
}

} // namespace desktop
