// The table that shows the conversion list; it takes drops of files and asks its owner about them.
#pragma once

#include "platform/DraggingInfo.h"

#include <QStringList>
#include <QTableView>

#include <functional>

class QMimeData;

namespace desktop {

class ConversionTableView : public QTableView {
    Q_OBJECT
public:
    explicit ConversionTableView(QWidget* parent = nullptr);

    // Where a drop at a point of the viewport lands: always between rows, as Qt's views offer it
    // for items that take no drops themselves; below the last row means after it.
    struct DropTarget {
        int row = 0;
        platform::DropOperation operation = platform::DropOperation::Above;
    };
    DropTarget dropTargetAt(const QPoint& viewportPoint) const;

    // Drops carrying none of these types are not offered to the handlers.
    void setDropTypes(const QStringList& types) { dropTypes_ = types; }
    // Whether the drag may drop at the target; and the drop itself, answering whether it was taken.
    std::function<bool(const QMimeData&, DropTarget)> validateDrop;
    std::function<bool(const QMimeData&, DropTarget)> acceptDrop;

    // What an empty list says in its middle.
    QString placeholderText() const;
    bool showsPlaceholder() const;

protected:
    // Home and End go to the first and last row, never along the row: the list is read by rows.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    // Shift+Home and Shift+End, with Ctrl or without, extend the selection to the first or last row.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    // Shift+F10 and the Menu key open the current row's menu, beside that row.
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The first rows of a list that had none become the current row, so the keys start from it.
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool carriesDropType(const QMimeData* mimeData) const;
    void requestMenuForCurrentRow();

    QStringList dropTypes_;
};

} // namespace desktop
