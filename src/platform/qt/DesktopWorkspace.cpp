// The desktop services role on QDesktopServices.
#include "platform/qt/DesktopWorkspace.h"

#include <QDesktopServices>

namespace platform::qt {

bool DesktopWorkspace::openFile(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopWorkspace::openURL(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace platform::qt
