// A dialog whose contents scroll on a short screen.
#include "desktop/ScreenBound.h"

#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QMetaObject>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace desktop {

namespace {

// As large as its contents, their wrapped texts' heights included, up to the height the dialog
// leaves it on its screen.
class FittedScrollArea : public QScrollArea {
public:
    FittedScrollArea(QDialog& dialog, QBoxLayout& dialogLayout)
        : QScrollArea(&dialog), dialog_(dialog), dialogLayout_(dialogLayout)
    {
    }

    QSize sizeHint() const override
    {
        const QWidget* contents = widget();
        if (!contents || !contents->layout())
            return QScrollArea::sizeHint();
        QSize wanted = contents->layout()->totalSizeHint();
        if (contents->layout()->hasHeightForWidth())
            wanted.setHeight(contents->layout()->totalHeightForWidth(wanted.width()));
        const int most = heightLeft();
        const bool scrolls = wanted.height() > most;
        if (scrolls) {
            wanted.setHeight(most);
            wanted.rwidth() += verticalScrollBar()->sizeHint().width();
        }
        // The scroll bar only where the screen is short: one left over from a moment's layout
        // would narrow the contents, which then need more height than they are given.
        const Qt::ScrollBarPolicy policy = scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (verticalScrollBarPolicy() != policy) {
            QMetaObject::invokeMethod(const_cast<FittedScrollArea*>(this),
                                      [area = const_cast<FittedScrollArea*>(this), policy] { area->setVerticalScrollBarPolicy(policy); },
                                      Qt::QueuedConnection);
        }
        return wanted + QSize(2 * frameWidth(), 2 * frameWidth());
    }

    QSize minimumSizeHint() const override { return sizeHint(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The contents' layout changed (a note came or went): the dialog is sized again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // The screen's height less a tenth for the title bar, the borders and a panel, and less what
    // the rest of the dialog takes.
    int heightLeft() const
    {
        const QScreen* screen = dialog_.screen();
        if (!screen)
            return QWIDGETSIZE_MAX;
        int rest = dialogLayout_.contentsMargins().top() + dialogLayout_.contentsMargins().bottom();
        for (int i = 0; i < dialogLayout_.count(); ++i) {
            const QLayoutItem* item = dialogLayout_.itemAt(i);
            if (item->widget() == this || item->isEmpty())
                continue;
            rest += item->sizeHint().height() + std::max(dialogLayout_.spacing(), 0);
        }
        return std::max(screen->availableGeometry().height() * 9 / 10 - rest, 0);
    }

    QDialog& dialog_;
    QBoxLayout& dialogLayout_;
};

} // namespace

void scrollWhenTallerThanTheScreen(QDialog& dialog)
{
    auto* layout = qobject_cast<QBoxLayout*>(dialog.layout());
    if (!layout || layout->count() < 2)
        return;
    auto* contents = new QWidget;
    auto* contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setContentsMargins(0, 0, 0, 0);
    contentsLayout->setSpacing(layout->spacing());
    while (layout->count() > 1) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // The old item goes first: a widget's size cache is the item that last took it.
            delete item;
            contentsLayout->addWidget(widget);
        } else {
            contentsLayout->addItem(item);
        }
    }
    auto* area = new FittedScrollArea(dialog, *layout);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(contents);
    contents->installEventFilter(area);
    layout->insertWidget(0, area);
}

} // namespace desktop
