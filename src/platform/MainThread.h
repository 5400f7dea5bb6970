// Hands work to the UI thread: queued, applied in the order handed over, never waiting for it.
#pragma once

#include <functional>

class QObject;

namespace platform {

// Runs fn on the thread of the application object, after the work already handed over.
void performOnMainThread(std::function<void()> fn);

// As above, but the call is dropped when context is destroyed before it runs; context must live
// on the UI thread.
void performOnMainThread(const QObject* context, std::function<void()> fn);

} // namespace platform
