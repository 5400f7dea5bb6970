// The drag role: what a drop onto the list view carries.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// A list of local file paths: what file managers drop.
inline constexpr char kFilenamesPboardType[] = "text/uri-list";
// Rows dragged within Larkwave's own list.
inline constexpr char kFileListItemType[] = "application/x-larkwave-filelistitem";

enum class DropOperation { On = 0, Above = 1 };
enum class DragOperation { None = 0, Move = 16 };

class DraggingInfo {
public:
    virtual ~DraggingInfo() = default;

    // The first of types the drag carries, or a null string when it carries none of them.
    virtual QString availableTypeFromArray(const QStringList& types) const = 0;
    // The drag's text for type, or a null string when it has none.
    virtual QString stringForType(const QString& type) const = 0;
    // For kFilenamesPboardType: the full paths; nullopt when the drag has no such list.
    virtual std::optional<QStringList> propertyListForType(const QString& type) const = 0;
};

} // namespace platform
