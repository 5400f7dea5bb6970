// The pop-up list role on a QComboBox.
#pragma once

#include "platform/PopUpButton.h"

class QComboBox;

namespace desktop {

class ComboPopUpButton : public platform::PopUpButton {
public:
    explicit ComboPopUpButton(QComboBox& comboBox) : comboBox_(comboBox) {}

    void removeAllItems() override;
    void addItemWithTitle(const QString& title) override;
    void selectItemWithTitle(const QString& title) override;
    QString titleOfSelectedItem() const override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;

    QComboBox& comboBox() const { return comboBox_; }

private:
    QComboBox& comboBox_;
};

} // namespace desktop
