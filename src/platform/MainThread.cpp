// Queued calls through the event loop of the application object.
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform {

void performOnMainThread(std::function<void()> fn)
{
    performOnMainThread(QCoreApplication::instance(), std::move(fn));
}

void performOnMainThread(const QObject* context, std::function<void()> fn)
{
    Q_ASSERT(context);
    // Posted events of one priority are delivered in the order posted, which keeps the
    // hand-overs first in, first out; a queued call never blocks the caller.
    QMetaObject::invokeMethod(const_cast<QObject*>(context), std::move(fn), Qt::QueuedConnection);
}

} // namespace platform
