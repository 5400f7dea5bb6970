// A pop-up list behaves as the desktop's does: titles are unique, the first item added is selected.
#include "cli/TerminalControls.h"

namespace cli {

void TerminalPopUpButton::removeAllItems()
{
    items_.clear();
    selected_ = -1;
}

void TerminalPopUpButton::addItemWithTitle(const QString& title)
{
    const QString current = titleOfSelectedItem();
    items_.removeAll(title);
    items_.append(title);
    selected_ = current.isNull() ? 0 : items_.indexOf(current);
}

void TerminalPopUpButton::selectItemWithTitle(const QString& title)
{
    const qsizetype index = items_.indexOf(title);
    if (index >= 0)
        selected_ = index;
}

QString TerminalPopUpButton::titleOfSelectedItem() const
{
    return selected_ >= 0 && selected_ < items_.size() ? items_.at(selected_) : QString();
}

} // namespace cli
