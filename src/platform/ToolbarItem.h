// The toolbar item role: items are told apart by their identifiers.
#pragma once

#include <QString>

namespace platform {

class ToolbarItem {
public:
    virtual ~ToolbarItem() = default;

    virtual QString itemIdentifier() const = 0;
};

} // namespace platform
