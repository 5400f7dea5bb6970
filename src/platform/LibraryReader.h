// Reading with a library what may never answer (a file on a stalled network share), without waiting for it for ever.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

// Runs reads on a thread of its own, one at a time, waiting for each within a time limit and a
// stop flag: a library cannot be killed as a tool can, so a read that does not come back in time
// (a file on a stalled network share) is left behind, told to give up, and the next read gets a
// thread of its own. Used from one thread.
class LibraryReader {
public:
    enum class Outcome { Done, TimedOut, Stopped };
    // What it writes must outlive the call: a read left behind goes on writing it.
    using Read = std::function<void(const std::atomic<bool>& giveUp)>;

    LibraryReader() = default;
    // Waits for the thread, which is idle: a read left behind was already let go.
    ~LibraryReader();
    LibraryReader(const LibraryReader&) = delete;
    LibraryReader& operator=(const LibraryReader&) = delete;

    // No time limit when timeout is zero; stop may be null.
    Outcome run(Read read, std::chrono::milliseconds timeout, const std::atomic<bool>* stop);

    // On a reader's thread, while it runs a read: the flag that read is given (true once it is
    // left behind), so that a library call deep inside it can give up too. Null on any other thread.
    static const std::atomic<bool>* giveUpHere();

private:
    struct Helper;
    void leave();

    std::shared_ptr<Helper> helper_;
    std::thread thread_;
};

} // namespace platform
