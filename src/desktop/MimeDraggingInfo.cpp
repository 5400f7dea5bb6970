// The drag role on QMimeData.
#include "desktop/MimeDraggingInfo.h"

#include <QMimeData>
#include <QUrl>

namespace desktop {

QStringList MimeDraggingInfo::localPaths() const
{
    QStringList paths;
    if (!mimeData_.hasUrls())
        return paths;
    for (const QUrl& url : mimeData_.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

bool MimeDraggingInfo::carries(const QString& type) const
{
    // An address list counts as dropped files only when some of its addresses are local files.
    if (type == QLatin1String(platform::kFilenamesPboardType))
        return !localPaths().isEmpty();
    return mimeData_.hasFormat(type);
}

// The order of types decides, not the order in the drag: the first listed type that carries
// accepts is returned. A drag with none of them, or an empty list, gives a null string.
QString MimeDraggingInfo::availableTypeFromArray(const QStringList& types) const
{
    for (const QString& type : types) {
        if (carries(type))
            return type;
    }
    return {};
}

QString MimeDraggingInfo::stringForType(const QString& type) const
{
    if (!carries(type))
        return {};
    // The bytes are read as UTF-8 whatever the type; sequences that are not valid UTF-8 come out
    // as replacement characters.
    return QString::fromUtf8(mimeData_.data(type));
}

// Answers for the file names type alone. A drag without local paths gives nullopt rather than an
// empty list, so a caller that gets a list can count on at least one path.
std::optional<QStringList> MimeDraggingInfo::propertyListForType(const QString& type) const
{
    if (type != QLatin1String(platform::kFilenamesPboardType))
        return std::nullopt;
    QStringList paths = localPaths();
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

} // namespace desktop
