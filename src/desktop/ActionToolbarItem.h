// The toolbar item role on a QAction that the toolbar and the menus share.
#pragma once

#include "platform/ToolbarItem.h"

#include <QAction>
#include <QString>

namespace desktop {

class ActionToolbarItem : public platform::ToolbarItem {
public:
    // The layout names each item in the action's "itemIdentifier" property.
    static constexpr char kIdentifierProperty[] = "itemIdentifier";

    explicit ActionToolbarItem(QAction& action)
        : action_(action), identifier_(action.property(kIdentifierProperty).toString())
    {
    }

    QString itemIdentifier() const override { return identifier_; }
    QAction& action() const { return action_; }

private:
    QAction& action_;
    const QString identifier_;
};

} // namespace desktop
