// The alert role on QMessageBox.
#pragma once

#include "platform/Alert.h"

#include <QPointer>
#include <QString>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace desktop {

class MessageBoxAlert : public platform::Alert {
public:
    // An empty button text leaves that button out.
    MessageBoxAlert(QWidget* parent, const QString& messageText, const QString& defaultButton,
                    const QString& alternateButton, const QString& otherButton, const QString& informativeText);
    ~MessageBoxAlert() override;

    int runModal() override;

private:
    QPointer<QMessageBox> box_;
    QAbstractButton* defaultButton_ = nullptr;
    QAbstractButton* alternateButton_ = nullptr;
    QAbstractButton* otherButton_ = nullptr;
};

} // namespace desktop
