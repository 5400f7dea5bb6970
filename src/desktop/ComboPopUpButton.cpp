// The pop-up list role on a QComboBox.
#include "desktop/ComboPopUpButton.h"

#include <QComboBox>

namespace desktop {

namespace {

// Titles live in the items' data, so what is shown can be worded for people while the
// controller reads and selects the exact table values.
int indexOfTitle(const QComboBox& comboBox, const QString& title)
{
    return comboBox.findData(title, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

} // namespace

void ComboPopUpButton::removeAllItems()
{
    comboBox_.clear();
}

void ComboPopUpButton::addItemWithTitle(const QString& title)
{
    // A pop-up holds each title once: a new item replaces an older one of the same title.
    const int existing = indexOfTitle(comboBox_, title);
    if (existing >= 0)
        comboBox_.removeItem(existing);
    comboBox_.addItem(label_ ? label_(title) : title, title);
}

void ComboPopUpButton::selectItemWithTitle(const QString& title)
{
    const int index = indexOfTitle(comboBox_, title);
    if (index >= 0)
        comboBox_.setCurrentIndex(index);
}

QString ComboPopUpButton::titleOfSelectedItem() const
{
    const int index = comboBox_.currentIndex();
    return index < 0 ? QString() : comboBox_.itemData(index).toString();
}

void ComboPopUpButton::setEnabled(bool enabled)
{
    comboBox_.setEnabled(enabled);
}

bool ComboPopUpButton::isEnabled() const
{
    return comboBox_.isEnabled();
}

} // namespace desktop
