// The text role: a label or a read-only field whose text the program replaces.
#pragma once

#include <QString>

namespace platform {

class TextField {
public:
    virtual ~TextField() = default;

    virtual void setStringValue(const QString& text) = 0;
    // For a label; a mnemonic marker in text is shown as the platform shows mnemonics.
    virtual void setTitleWithMnemonic(const QString& text) = 0;
    virtual QString stringValue() const = 0;
};

} // namespace platform
