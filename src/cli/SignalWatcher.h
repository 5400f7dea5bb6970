// SIGINT, SIGTERM, SIGHUP and SIGPIPE turned into calls: the handler only writes a byte to a pipe, a thread of its own reads it.
#pragma once

#include <functional>
#include <thread>

namespace cli {

// The thread, not a socket notifier on the UI thread, reads the pipe: the UI thread may be held
// for seconds in a duration probe or while Stop waits for the encoder, and a second signal must
// still end the process at once.
class SignalWatcher {
public:
    // onFirst and onSecond run on the watcher's thread: onFirst for the first signal, onSecond for
    // every later SIGINT or SIGTERM (a later SIGHUP or SIGPIPE changes nothing). Only one watcher
    // may exist at a time.
    SignalWatcher(std::function<void(int signal)> onFirst, std::function<void(int signal)> onSecond);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void watch();

    std::function<void(int)> onFirst_;
    std::function<void(int)> onSecond_;
    int readEnd_ = -1;
    std::thread thread_;
};

} // namespace cli
