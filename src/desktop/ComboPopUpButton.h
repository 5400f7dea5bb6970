// The pop-up list role on a QComboBox: each item keeps its title as data and shows a label for it.
#pragma once

#include "platform/PopUpButton.h"

#include <functional>

class QComboBox;

namespace desktop {

class ComboPopUpButton : public platform::PopUpButton {
public:
    using Label = std::function<QString(const QString& title)>;

    // label gives the text shown for a title; by default the title itself.
    explicit ComboPopUpButton(QComboBox& comboBox, Label label = {})
        : comboBox_(comboBox), label_(std::move(label))
    {
    }

    void removeAllItems() override;
    void addItemWithTitle(const QString& title) override;
    void selectItemWithTitle(const QString& title) override;
    QString titleOfSelectedItem() const override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;

    QComboBox& comboBox() const { return comboBox_; }

private:
    QComboBox& comboBox_;
    Label label_;
};

} // namespace desktop
