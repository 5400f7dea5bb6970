// Paints a status cell: a percentage as a progress bar, any other status as text; and a path cell.
#pragma once

#include <QStyledItemDelegate>

namespace desktop {

class StatusDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Paints a path that does not fit with its middle left out, so that the file's own name shows.
class MiddleElidingDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace desktop
