// The pop-up, text and check-box roles on a terminal: plain state that larkwave-cli sets as a user would.
#pragma once

#include "platform/CheckBox.h"
#include "platform/PopUpButton.h"
#include "platform/TextField.h"

#include <QStringList>

namespace cli {

// Holds the values of a pop-up list, a text field and a check box in plain members, so code
// written for the platform roles can read and set them without a window.
class TerminalPopUpButton : public platform::PopUpButton {
public:
    void removeAllItems() override;
    void addItemWithTitle(const QString& title) override;
    void selectItemWithTitle(const QString& title) override;
    QString titleOfSelectedItem() const override;
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }

    const QStringList& items() const { return items_; }

private:
    QStringList items_;
    // An index into items_, or -1 for no selection. Adding a title already present moves it to the
    // end, so the index is looked up again: with A selected in A, B, adding A gives B, A and index
    // 1.
    qsizetype selected_ = -1;
    bool enabled_ = true;
};

class TerminalTextField : public platform::TextField {
public:
    void setStringValue(const QString& text) override { text_ = text; }
    void setTitleWithMnemonic(const QString& text) override { text_ = text; }
    QString stringValue() const override { return text_; }

private:
    QString text_;
};

class TerminalCheckBox : public platform::CheckBox {
public:
    int state() const override { return state_; }
    void setState(int state) override { state_ = state; }

private:
    int state_ = 0;
};

} // namespace cli
