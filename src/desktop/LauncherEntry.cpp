// The overall progress on the desktop's launcher or dock.
#include "desktop/LauncherEntry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace desktop {

// Broadcasts progress as a D-Bus signal on the session bus. update reduces the state to a whole
// percent and a visibility flag, drops it when both match the last ones, and sends only when
// hasSessionBus finds a bus and the connection is up.
LauncherEntry::LauncherEntry(QString appUri)
    : appUri_(std::move(appUri))
{
}

bool LauncherEntry::hasSessionBus()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == kNoSessionBus)
        return false;
    if (!address.isEmpty())
        return true;
    // With no address set, a bus may still be listening on its usual socket in the runtime folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

void LauncherEntry::update(double progress, bool visible)
{
    // Rounding down limits the signals and keeps 100 for the end: 0.379 gives 37, 0.999 gives 99.
    // Hidden is -1, whatever the progress.
    const int percent = visible ? static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * 100.0)) : -1;
    if (visible == sentVisible_ && percent == sentPercent_)
        return;
    sentVisible_ = visible;
    sentPercent_ = percent;
    if (!hasSessionBus())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/larkwave/Larkwave/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), visible ? percent / 100.0 : 0.0);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << appUri_ << properties;
    bus.send(signal);
}

} // namespace desktop
