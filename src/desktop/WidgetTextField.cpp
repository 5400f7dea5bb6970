// The text role on a QLabel or a QLineEdit.
#include "desktop/WidgetTextField.h"

#include <QLabel>
#include <QLineEdit>

namespace desktop {

void WidgetTextField::setStringValue(const QString& text)
{
    if (label_) {
        // A label with a buddy would read "&" as a mnemonic marker; a plain value shows it as it is.
        label_->setText(label_->buddy() ? QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")) : text);
    } else {
        lineEdit_->setText(text);
        lineEdit_->setCursorPosition(0);
    }
}

void WidgetTextField::setTitleWithMnemonic(const QString& text)
{
    if (label_) {
        label_->setText(text);
    } else {
        // A field has no mnemonic: a path with "&" in it is shown whole.
        lineEdit_->setText(text);
        lineEdit_->setCursorPosition(0);
    }
}

QString WidgetTextField::stringValue() const
{
    return label_ ? label_->text() : lineEdit_->text();
}

} // namespace desktop
