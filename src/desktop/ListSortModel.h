// The list as the view shows it: in the list's own order, or sorted by a column for a look
// before a run. The list itself keeps its order, and a run goes through it in that order.
#pragma once

#include <QSortFilterProxyModel>

#include <functional>

class QAbstractItemModel;
class QHeaderView;

namespace desktop {

class ListSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ListSortModel(QObject* parent = nullptr);

protected:
    // Names as people sort them: "2" before "10", without regard to case.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// Below zero when a sorts before b, above when after: runs of digits as numbers ("2" before
// "10"), the rest without regard to case.
int naturalCompare(const QString& a, const QString& b);

// The list's row of an index of the model a view shows, which may sort the rows; and back.
int listRowOf(const QModelIndex& viewIndex);
QModelIndex viewIndexOfListRow(const QAbstractItemModel& viewModel, int listRow, int column = 0);

// A click on a column's header sorts by it, a second the other way, a third goes back to the
// list's own order; while mayResort answers false, a click changes nothing.
void sortOnHeaderClicks(QHeaderView& header, ListSortModel& model, std::function<bool()> mayResort);

} // namespace desktop
