// Sorting the list's view by a column, the list's own order left as it is.
#include "desktop/ListSortModel.h"

#include "desktop/ConversionTableModel.h"

#include <QHeaderView>

namespace desktop {

int naturalCompare(const QString& a, const QString& b)
{
    // Runs of digits compare as numbers (longer without its leading zeros is larger), the rest
    // as the locale sorts text, case aside. QCollator's numeric mode needs ICU, which not every
    // build of Qt has.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            QStringView numberA = QStringView(a).mid(i, endA - i);
            QStringView numberB = QStringView(b).mid(j, endB - j);
            while (numberA.size() > 1 && numberA.front() == QLatin1Char('0'))
                numberA = numberA.mid(1);
            while (numberB.size() > 1 && numberB.front() == QLatin1Char('0'))
                numberB = numberB.mid(1);
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size() ? -1 : 1;
            if (const int order = numberA.compare(numberB); order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        qsizetype endA = i;
        qsizetype endB = j;
        while (endA < a.size() && !a.at(endA).isDigit())
            ++endA;
        while (endB < b.size() && !b.at(endB).isDigit())
            ++endB;
        const int order = QString::localeAwareCompare(a.mid(i, endA - i).toCaseFolded(), b.mid(j, endB - j).toCaseFolded());
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    return (i < a.size()) - (j < b.size());
}

ListSortModel::ListSortModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(ConversionTableModel::SortRole);
    // Sorted when asked, never again on its own: a row does not jump while its status changes,
    // and a file added goes to the end, as it does in the list.
    setDynamicSortFilter(false);
}

bool ListSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = left.data(sortRole());
    const QVariant b = right.data(sortRole());
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) {
        const int order = naturalCompare(a.toString(), b.toString());
        // Equal names keep the list's order between them.
        return order != 0 ? order < 0 : left.row() < right.row();
    }
    if (a.toLongLong() != b.toLongLong())
        return a.toLongLong() < b.toLongLong();
    return left.row() < right.row();
}

int listRowOf(const QModelIndex& viewIndex)
{
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(viewIndex.model()))
        return proxy->mapToSource(viewIndex).row();
    return viewIndex.row();
}

QModelIndex viewIndexOfListRow(const QAbstractItemModel& viewModel, int listRow, int column)
{
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(&viewModel)) {
        const QAbstractItemModel* list = proxy->sourceModel();
        return list ? proxy->mapFromSource(list->index(listRow, column)) : QModelIndex();
    }
    return viewModel.index(listRow, column);
}

void sortOnHeaderClicks(QHeaderView& header, ListSortModel& model, std::function<bool()> mayResort)
{
    header.setSectionsClickable(true);
    header.setSortIndicatorShown(true);
    header.setSortIndicator(-1, Qt::AscendingOrder);
    QObject::connect(&header, &QHeaderView::sectionClicked, &model, [&header, &model, mayResort](int section) {
        const int sorted = model.sortColumn();
        const Qt::SortOrder order = model.sortOrder();
        if (mayResort && !mayResort()) {
            header.setSortIndicator(sorted, order);
            return;
        }
        if (section != sorted) {
            model.sort(section, Qt::AscendingOrder);
        } else if (order == Qt::AscendingOrder) {
            model.sort(section, Qt::DescendingOrder);
        } else {
            model.sort(-1);
        }
        header.setSortIndicator(model.sortColumn(), model.sortOrder());
    });
}

} // namespace desktop
