// Hand-over to the UI thread: first in, first out, and the worker never waits for it.
#include "platform/MainThread.h"
#include "support/TestEnvironment.h"

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(MainThreadTest, WorkHandedOverFromAWorkerRunsOnTheUiThreadInOrderWithoutBlockingTheWorker)
{
    std::vector<int> order;
    std::atomic<bool> workerDone{false};
    QThread* uiThread = QThread::currentThread();
    bool allOnUiThread = true;

    // The UI thread is busy joining the worker while it hands over: a hand-over that waited
    // would deadlock here.
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            platform::performOnMainThread([&, i] {
                order.push_back(i);
                allOnUiThread = allOnUiThread && QThread::currentThread() == uiThread;
            });
        workerDone = true;
    });
    worker.join();
    ASSERT_TRUE(workerDone);
    EXPECT_TRUE(order.empty()) << "nothing runs before the event loop does";

    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 1000; }));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_TRUE(allOnUiThread);
}

TEST(MainThreadTest, WorkForAContextThatIsGoneIsDropped)
{
    bool ran = false;
    auto context = std::make_unique<QObject>();
    platform::performOnMainThread(context.get(), [&] { ran = true; });
    context.reset();
    test::drainEvents();
    EXPECT_FALSE(ran);
}

} // namespace
