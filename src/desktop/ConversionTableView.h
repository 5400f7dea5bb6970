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

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool carriesDropType(const QMimeData* mimeData) const;

    QStringList dropTypes_;
};

} // namespace desktop
