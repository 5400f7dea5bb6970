// The window role on a top-level QWidget.
#include "desktop/WidgetWindow.h"

#include "app/LarkwaveAppDelegate.h"

#include <QCloseEvent>
#include <QDialog>

namespace desktop {

WidgetWindow::WidgetWindow(QWidget& widget, LarkwaveAppDelegate& controller)
    : widget_(widget), controller_(controller)
{
    if (auto* dialog = qobject_cast<QDialog*>(&widget)) {
        // A dialog also goes away by Escape or its own buttons, which end in done() without a
        // close event; every way of dismissing it ends there.
        connect(dialog, &QDialog::finished, this, [this] { controller_.windowShouldClose(*this); });
    } else {
        widget.installEventFilter(this);
    }
}

bool WidgetWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &widget_ && event->type() == QEvent::Close) {
        if (!controller_.windowShouldClose(*this)) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace desktop
