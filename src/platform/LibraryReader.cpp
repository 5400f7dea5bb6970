// A reader's thread, and the reads it leaves behind.
#include "platform/LibraryReader.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

// Set per thread, so a left-behind read keeps seeing its own flag while a newer thread works under
// another.
thread_local const std::atomic<bool>* currentGiveUp = nullptr;

} // namespace

// Owned jointly by the reader and its thread, so it lives on after leave() drops the reader's
// share. The mutex guards read, busy and quit; giveUp is atomic because a running read polls it
// without the lock.
struct LibraryReader::Helper {
    std::mutex mutex;
    std::condition_variable changed;
    Read read;
    bool busy = false;
    bool quit = false;
    std::atomic<bool> giveUp{false};
};

LibraryReader::~LibraryReader()
{
    if (!helper_)
        return;
    {
        std::lock_guard lock(helper_->mutex);
        helper_->quit = true;
    }
    helper_->changed.notify_all();
    thread_.join();
}

// Call with the mutex unlocked, since it locks it again. Dropping helper_ makes the next run()
// start a new thread.
void LibraryReader::leave()
{
    {
        std::lock_guard lock(helper_->mutex);
        helper_->quit = true;
    }
    helper_->giveUp = true;
    thread_.detach();
    helper_.reset();
}

const std::atomic<bool>* LibraryReader::giveUpHere()
{
    return currentGiveUp;
}

LibraryReader::Outcome LibraryReader::run(Read read, std::chrono::milliseconds timeout, const std::atomic<bool>* stop)
{
    if (!helper_) {
        helper_ = std::make_shared<Helper>();
        thread_ = std::thread([helper = helper_] {
            std::unique_lock lock(helper->mutex);
            for (;;) {
                // busy is tested before quit, so a read handed over but not yet begun when leave()
                // comes still runs, with giveUp to cut it short.
                helper->changed.wait(lock, [&] { return helper->busy || helper->quit; });
                if (!helper->busy)
                    return;
                Read work = std::move(helper->read);
                // Unlocked during the read; otherwise run() could not wake at its deadline, nor
                // leave() set quit.
                lock.unlock();
                currentGiveUp = &helper->giveUp;
                work(helper->giveUp);
                currentGiveUp = nullptr;
                lock.lock();
                helper->busy = false;
                helper->changed.notify_all();
                if (helper->quit)
                    return;
            }
        });
    }
    {
        std::lock_guard lock(helper_->mutex);
        helper_->read = std::move(read);
        helper_->busy = true;
    }
    helper_->changed.notify_all();

    // Woken this often to look at the stop flag, which nothing else can signal.
    constexpr std::chrono::milliseconds kStopCheck{50};
    const auto deadline = timeout.count() > 0 ? std::chrono::steady_clock::now() + timeout
                                              : std::chrono::steady_clock::time_point::max();
    std::unique_lock lock(helper_->mutex);
    while (helper_->busy) {
        const auto now = std::chrono::steady_clock::now();
        const bool stopped = stop && stop->load();
        // Reached only while busy, so a read that has finished counts as Done even past the
        // deadline; a stop outranks a timeout.
        if (stopped || now >= deadline) {
            lock.unlock();
            leave();
            return stopped ? Outcome::Stopped : Outcome::TimedOut;
        }
        // With a stop flag and a 120 ms timeout, the wakes fall at about 50, 100 and 120 ms.
        const auto wakeAt = stop ? std::min(deadline, now + kStopCheck) : deadline;
        if (wakeAt == std::chrono::steady_clock::time_point::max())
            helper_->changed.wait(lock);
        else
            helper_->changed.wait_until(lock, wakeAt);
    }
    return Outcome::Done;
}

} // namespace platform
