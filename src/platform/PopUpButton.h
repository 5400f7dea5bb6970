// The pop-up list role: a choice among titled items.
#pragma once

#include <QString>

namespace platform {

class PopUpButton {
public:
    virtual ~PopUpButton() = default;

    virtual void removeAllItems() = 0;
    virtual void addItemWithTitle(const QString& title) = 0;
    // Selects the item whose title equals title; nothing changes when there is none.
    virtual void selectItemWithTitle(const QString& title) = 0;
    // The selected item's title, or a null string when nothing is selected.
    virtual QString titleOfSelectedItem() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

} // namespace platform
