// The table that shows the conversion list, and its drops.
#include "desktop/ConversionTableView.h"

#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QHeaderView>
#include <QMimeData>

namespace desktop {

namespace {

// Dropped files are added to the list, never moved: a file manager that is told "move" may delete
// the originals once the drop is done.
Qt::DropAction addingAction(const QDropEvent& event)
{
    // Copy is preferred and link comes second. A source that offers only a move gets IgnoreAction,
    // which the drag and drop handlers treat as a refusal.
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
    // The place of a drop is worked out by dropTargetAt(), not by the base class, so the base
    // class's indicator stays off.
    setDropIndicatorShown(false);
}

QString ConversionTableView::placeholderText() const
{
    return tr("Drop audio files or folders here, or choose Add Files… (Ctrl+O)");
}

bool ConversionTableView::showsPlaceholder() const
{
    return !model() || model()->rowCount() == 0;
}

QModelIndex ConversionTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Home and End alone would move within the row in a QTableView; here they go to the first and
    // last row and keep the column. An empty list is left to the base class.
    if ((cursorAction == MoveHome || cursorAction == MoveEnd) && model() && model()->rowCount() > 0) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        const int row = cursorAction == MoveHome ? 0 : model()->rowCount() - 1;
        return model()->index(row, column);
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

QItemSelectionModel::SelectionFlags ConversionTableView::selectionCommand(const QModelIndex& index,
                                                                         const QEvent* event) const
{
    // Qt takes Ctrl with a movement key to mean "move without selecting", Shift or not.
    if (event && event->type() == QEvent::KeyPress && selectionMode() == ExtendedSelection) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) && (key->modifiers() & Qt::ShiftModifier))
            return QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows;
    }
    return QTableView::selectionCommand(index, event);
}

void ConversionTableView::keyPressEvent(QKeyEvent* event)
{
    // Modifiers are compared for equality, so Ctrl+Shift+F10 is not taken. The key counts as
    // handled even when there is no current row and no menu opens.
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (shiftF10 || (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier)) {
        requestMenuForCurrentRow();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool ConversionTableView::event(QEvent* event)
{
    // A menu asked for from the keyboard comes with a point in the table's own frame rather than
    // the rows': it is given the current row's place instead.
    if (event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        requestMenuForCurrentRow();
        event->accept();
        // Returning here keeps the base class from making a second request for the same key press;
        // menus asked for with the mouse still go to it.
        return true;
    }
    return QTableView::event(event);
}

// Emits the same signal as a right click under the custom menu policy, so one handler serves both.
// Under another policy, or without a current row, nothing happens.
void ConversionTableView::requestMenuForCurrentRow()
{
    if (contextMenuPolicy() != Qt::CustomContextMenu)
        return;
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // Scrolling comes first because visualRect() is relative to what is on screen; for a row out
    // of sight the menu's point would lie outside the viewport.
    scrollTo(current);
    const QRect row = visualRect(current);
    // The point lies half a row height into the current cell: with left 0, top 40 and height 24 it
    // is (12, 51).
    emit customContextMenuRequested(QPoint(row.left() + row.height() / 2, row.center().y()));
}

void ConversionTableView::paintEvent(QPaintEvent* event)
{
    // The base class paints first and has finished with the viewport before a second painter is
    // opened on it, so the text lands on top of the empty table.
    QTableView::paintEvent(event);
    if (!showsPlaceholder())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = fontMetrics().height();
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignCenter | Qt::TextWordWrap, placeholderText());
}

void ConversionTableView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QTableView::rowsInserted(parent, start, end);
    // When rows arrive and none is current, the first becomes current and selected, which gives
    // the keyboard and requestMenuForCurrentRow() a row to work from. An existing current row is
    // left alone.
    if (!currentIndex().isValid() && selectionModel() && model()->rowCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool ConversionTableView::carriesDropType(const QMimeData* mimeData) const
{
    if (!mimeData)
        return false;
    // One matching format is enough. While dropTypes_ is empty nothing matches, and drags are
    // refused.
    for (const QString& type : dropTypes_) {
        if (mimeData->hasFormat(type))
            return true;
    }
    return false;
}

ConversionTableView::DropTarget ConversionTableView::dropTargetAt(const QPoint& viewportPoint) const
{
    const QModelIndex index = indexAt(viewportPoint);
    // A point on no cell, such as below the last row, means the end of the list; without a model
    // that is row 0.
    if (!index.isValid())
        return {model() ? model()->rowCount() : 0, platform::DropOperation::Above};
    const QRect rect = visualRect(index);
    // The upper half of a row inserts before it, the rest after it: for row 2 spanning y 40 to 63,
    // the centre is 51, so 45 gives 2 and 60 gives 3. The result can equal the row count, which
    // means appending.
    const int row = viewportPoint.y() < rect.center().y() ? index.row() : index.row() + 1;
    return {row, platform::DropOperation::Above};
}

// Only the action and the type are judged here; the place is left to dragMoveEvent(). The event
// has to be accepted for the moves and the drop to follow.
void ConversionTableView::dragEnterEvent(QDragEnterEvent* event)
{
    const Qt::DropAction action = addingAction(*event);
    if (!acceptDrops() || !carriesDropType(event->mimeData()) || action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // Set by hand because the base class's handler is not called; dropEvent() sets NoState again.
    setState(DraggingState);
    event->setDropAction(action);
    event->accept();
}

void ConversionTableView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base class scrolls the list when the drag nears its edge.
    QTableView::dragMoveEvent(event);
    // The answer is given after the base call so that it replaces the base class's own, which goes
    // by the model's item flags, and those offer no drop on a cell.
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
    // The base class's dropEvent() is not called, so the scrolling and dragging state it would
    // have ended are ended here.
    stopAutoScroll();
    setState(NoState);
    const Qt::DropAction action = addingAction(*event);
    const DropTarget target = dropTargetAt(event->position().toPoint());
    // The order matters: acceptDrop comes last and is called only when every check before it has
    // passed. validateDrop is asked again for the place of the drop itself, and a callback that is
    // not set refuses the drop.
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
