// One window per desktop session, over org.freedesktop.Application on the session bus.
#include "desktop/SingleInstance.h"

#include "desktop/LauncherEntry.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace desktop {

// The interface desktops use to open files in an application that is already running.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(SingleInstance& owner) : QDBusAbstractAdaptor(&owner), owner_(owner) {}

public slots:
    void Activate(const QVariantMap& platformData)
    {
        (void)platformData;
        owner_.handedOver({});
    }
    void Open(const QStringList& uris, const QVariantMap& platformData)
    {
        (void)platformData;
        QStringList paths;
        for (const QString& uri : uris) {
            // Only files on this machine can be converted; anything else is passed over.
            const QUrl url(uri);
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
        owner_.handedOver(paths);
    }
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData)
    {
        // Larkwave names no actions in its desktop file; asked for one, it comes to the front.
        (void)name, (void)parameter, (void)platformData;
        owner_.handedOver({});
    }

private:
    SingleInstance& owner_;
};

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent), bus_(QString())
{
}

SingleInstance::~SingleInstance()
{
    if (registered_) {
        bus_.unregisterObject(kObjectPath);
        bus_.unregisterService(kServiceName);
    }
}

SingleInstance::Role SingleInstance::start(const QStringList& paths)
{
    // Asking Qt for the session bus where the session has none would have one started for us.
    if (!LauncherEntry::hasSessionBus())
        return Role::Alone;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Role::Alone;
    bus_ = bus;

    // The object is there before the name, so a start racing this one never finds the name
    // without anyone answering behind it.
    adaptor_ = new ApplicationAdaptor(*this);
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return Role::Alone;
    registered_ = true;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = bus_.interface()->registerService(
        kServiceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (owned.isValid() && owned.value() == QDBusConnectionInterface::ServiceRegistered)
        return Role::Primary;

    bus_.unregisterObject(kObjectPath);
    registered_ = false;
    QDBusMessage call;
    if (paths.isEmpty()) {
        call = QDBusMessage::createMethodCall(kServiceName, kObjectPath, QStringLiteral("org.freedesktop.Application"),
                                              QStringLiteral("Activate"));
    } else {
        QStringList uris;
        for (const QString& path : paths)
            uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
        call = QDBusMessage::createMethodCall(kServiceName, kObjectPath, QStringLiteral("org.freedesktop.Application"),
                                              QStringLiteral("Open"));
        call << uris;
    }
    QVariantMap platformData;
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        platformData.insert(QStringLiteral("activation-token"), token);
    if (const QString startup = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !startup.isEmpty())
        platformData.insert(QStringLiteral("desktop-startup-id"), startup);
    call << platformData;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kHandOverTimeoutMilliseconds);
    // A window that does not answer in time is stuck or ending: better a second window than none.
    return reply.type() == QDBusMessage::ReplyMessage ? Role::HandedOver : Role::Alone;
}

void SingleInstance::serve(std::function<void(const QStringList&)> open, std::function<void()> activate)
{
    open_ = std::move(open);
    activate_ = std::move(activate);
    for (const QStringList& paths : std::exchange(early_, {}))
        handedOver(paths);
}

void SingleInstance::handedOver(const QStringList& paths)
{
    if (!open_) {
        early_.append(paths);
        return;
    }
    // Answered first: the start that asked waits for the reply, not for the files to be read.
    QTimer::singleShot(0, this, [this, paths] {
        if (activate_)
            activate_();
        if (!paths.isEmpty() && open_)
            open_(paths);
    });
}

} // namespace desktop

#include "SingleInstance.moc"
