// The desktop services role on QDesktopServices.
#include "desktop/DesktopWorkspace.h"

#include <QDesktopServices>

namespace desktop {

bool DesktopWorkspace::openFile(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopWorkspace::openURL(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace desktop
