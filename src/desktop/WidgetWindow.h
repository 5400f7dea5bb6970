// The window role on a top-level QWidget: its closing is put to the controller's windowShouldClose.
#pragma once

#include "platform/Window.h"

#include <QObject>

class LarkwaveAppDelegate;
class QWidget;

namespace desktop {

class WidgetWindow : public QObject, public platform::Window {
    Q_OBJECT
public:
    WidgetWindow(QWidget& widget, LarkwaveAppDelegate& controller);

    QWidget& widget() const { return widget_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& widget_;
    LarkwaveAppDelegate& controller_;
};

} // namespace desktop
