// One window per desktop session: the first start owns a name on the session bus, and a later one
// (a file manager's "Open With") hands its files to that window and ends.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>

namespace desktop {

class ApplicationAdaptor;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The session bus name and the object that answers org.freedesktop.Application on it.
    static inline const QString kServiceName = QStringLiteral("org.larkwave.Larkwave");
    static inline const QString kObjectPath = QStringLiteral("/org/larkwave/Larkwave");
    // How long a later start waits for the running window to take its files.
    static constexpr int kHandOverTimeoutMilliseconds = 3000;

    enum class Role {
        // This process owns the name: it shows the window, and files handed over come to it.
        Primary,
        // Another Larkwave of the session took the files and came to the front: this one ends.
        HandedOver,
        // No session bus, or a running window that does not answer: a window of its own.
        Alone,
    };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name when nobody holds it, else hands paths (full paths) to its holder. Never
    // starts a bus where there is none.
    Role start(const QStringList& paths);

    // From now on, files handed over go to open and bare starts to activate, on the UI thread;
    // what came before arrives at once, in its order.
    void serve(std::function<void(const QStringList& paths)> open, std::function<void()> activate);

    // Called by the bus object: the paths a later start handed over (empty for a bare start).
    void handedOver(const QStringList& paths);

private:
    QDBusConnection bus_;
    ApplicationAdaptor* adaptor_ = nullptr;
    bool registered_ = false;
    std::function<void(const QStringList&)> open_;
    std::function<void()> activate_;
    QList<QStringList> early_;
};

} // namespace desktop
