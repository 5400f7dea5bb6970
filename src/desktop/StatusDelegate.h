// Paints a status cell: a percentage as a progress bar, any other status as text.
#pragma once

#include <QStyledItemDelegate>

namespace desktop {

class StatusDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace desktop
