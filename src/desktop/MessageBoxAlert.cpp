// The alert role on QMessageBox: the default button answers 1, the alternate 0, the other -1.
#include "desktop/MessageBoxAlert.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace desktop {

MessageBoxAlert::MessageBoxAlert(QWidget* parent, const QString& messageText, const QString& defaultButton,
                                 const QString& alternateButton, const QString& otherButton,
                                 const QString& informativeText)
    : box_(new QMessageBox(parent))
{
    box_->setObjectName(QStringLiteral("alert"));
    box_->setIcon(QMessageBox::Question);
    box_->setWindowTitle(QGuiApplication::applicationDisplayName());
    box_->setText(messageText);
    box_->setInformativeText(informativeText);
    defaultButton_ = box_->addButton(defaultButton.isEmpty() ? QStringLiteral("OK") : defaultButton,
                                     QMessageBox::AcceptRole);
    if (!alternateButton.isEmpty())
        alternateButton_ = box_->addButton(alternateButton, QMessageBox::RejectRole);
    if (!otherButton.isEmpty())
        otherButton_ = box_->addButton(otherButton, QMessageBox::ActionRole);
    box_->setDefaultButton(qobject_cast<QPushButton*>(defaultButton_));
    // Escape or the close button count as the alternate answer when there is one.
    box_->setEscapeButton(alternateButton_ ? alternateButton_ : defaultButton_);
}

MessageBoxAlert::~MessageBoxAlert()
{
    delete box_;
}

int MessageBoxAlert::runModal()
{
    if (!box_)
        return kAlternateReturn;
    box_->exec();
    if (!box_)
        return kAlternateReturn;
    const QAbstractButton* clicked = box_->clickedButton();
    if (clicked == defaultButton_)
        return kDefaultReturn;
    if (clicked && clicked == otherButton_)
        return kOtherReturn;
    return kAlternateReturn;
}

} // namespace desktop
