// The toolbar item role: items are told apart by their identifiers, each naming one command.
#pragma once

#include <QLatin1String>
#include <QString>

namespace platform {

// The commands the toolbar's enabling rule knows; an item with any other identifier is Other.
enum class ToolbarCommand { AddFiles, RemoveFile, StartConvert, StopConvert, Other };

// The command an identifier names: "addfiles", "removefile", "startconvert", "stopconvert",
// compared exactly (case counts).
inline ToolbarCommand toolbarCommandOf(const QString& identifier)
{
    static constexpr struct {
        QLatin1String identifier;
        ToolbarCommand command;
    } kCommands[] = {
        {QLatin1String("addfiles"), ToolbarCommand::AddFiles},
        {QLatin1String("removefile"), ToolbarCommand::RemoveFile},
        {QLatin1String("startconvert"), ToolbarCommand::StartConvert},
        {QLatin1String("stopconvert"), ToolbarCommand::StopConvert},
    };
    for (const auto& known : kCommands) {
        if (identifier == known.identifier)
            return known.command;
    }
    return ToolbarCommand::Other;
}

class ToolbarItem {
public:
    virtual ~ToolbarItem() = default;

    virtual QString itemIdentifier() const = 0;
};

} // namespace platform
