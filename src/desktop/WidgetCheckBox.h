// The check box role on a QCheckBox: state 1 is checked.
#pragma once

#include "platform/CheckBox.h"

#include <QCheckBox>

namespace desktop {

class WidgetCheckBox : public platform::CheckBox {
public:
    explicit WidgetCheckBox(QCheckBox& checkBox) : checkBox_(checkBox) {}

    int state() const override { return checkBox_.isChecked() ? 1 : 0; }
    void setState(int state) override { checkBox_.setChecked(state == 1); }

private:
    QCheckBox& checkBox_;
};

} // namespace desktop
