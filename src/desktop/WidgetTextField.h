// The text role on a QLabel (a caption) or a read-only QLineEdit (a field showing a path).
#pragma once

#include "platform/TextField.h"

class QLabel;
class QLineEdit;

namespace desktop {

class WidgetTextField : public platform::TextField {
public:
    explicit WidgetTextField(QLabel& label) : label_(&label) {}
    explicit WidgetTextField(QLineEdit& lineEdit) : lineEdit_(&lineEdit) {}

    void setStringValue(const QString& text) override;
    void setTitleWithMnemonic(const QString& text) override;
    QString stringValue() const override;

private:
    QLabel* label_ = nullptr;
    QLineEdit* lineEdit_ = nullptr;
};

} // namespace desktop
