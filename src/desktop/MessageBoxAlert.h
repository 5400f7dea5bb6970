// The alert role on QMessageBox.
#pragma once

#include "platform/Alert.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace desktop {

// Widens the box so that its line of text reads whole instead of wrapping into a narrow column.
void keepLineWhole(QMessageBox& box, const QString& line);
// Moves a box shown over a main window up, so that it leaves the window's status bar in view.
void keepStatusBarInView(QWidget& box);

class MessageBoxAlert : public QObject, public platform::Alert {
public:
    // An empty button text leaves that button out.
    MessageBoxAlert(QWidget* parent, const QString& messageText, const QString& defaultButton,
                    const QString& alternateButton, const QString& otherButton, const QString& informativeText);
    ~MessageBoxAlert() override;

    int runModal() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QMessageBox> box_;
    QAbstractButton* defaultButton_ = nullptr;
    QAbstractButton* alternateButton_ = nullptr;
    QAbstractButton* otherButton_ = nullptr;
    const QObject* filtered_ = nullptr;
};

} // namespace desktop
