// Naming an output after its source.
#include "encoding/naming/OutputName.h"

#include <QFileInfo>
#include <QStringView>

namespace encoding {

QString baseName(const QString& path)
{
    QStringView component = path;
    // The last component, "/" at the end left out.
    while (component.size() > 1 && component.endsWith(QLatin1Char('/')))
        component.chop(1);
    const qsizetype slash = component.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        component = component.mid(slash + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    return (dot <= 0 ? component : component.left(dot)).toString();
}

bool isPathTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace encoding
