// Signals such as SIGINT, SIGTERM and SIGHUP turned into calls: the handler only writes a byte to a pipe, a thread of its own reads it.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace platform {

// The thread, not a socket notifier on the UI thread, reads the pipe: the UI thread may be held
// for seconds in a duration probe or while Stop waits for the encoder, and a second signal must
// still end the process at once.
class SignalWatcher {
public:
    // The signals a command-line front end watches: SIGHUP (the terminal or SSH session went
    // away) and SIGPIPE (whoever read our output went away) would otherwise end Larkwave and
    // leave its run unfinished, so they stop it like SIGTERM.
    static std::vector<int> terminalSignals();

    // onFirst and onSecond run on the watcher's thread: onFirst for the first of the watched signals,
    // onSecond for every later SIGINT or SIGTERM (a later SIGHUP or SIGPIPE changes nothing).
    // Only one watcher may exist at a time.
    SignalWatcher(std::vector<int> watched, std::function<void(int signal)> onFirst,
                  std::function<void(int signal)> onSecond);
    // As above, and with onJobControl set, SIGTSTP (Ctrl-Z) and SIGCONT (fg, bg) watched too and
    // handed to it, on the watcher's thread, however many other signals came. SIGTSTP then no
    // longer stops the process by itself: onJobControl pauses what needs pausing and stops it.
    SignalWatcher(std::vector<int> watched, std::function<void(int signal)> onFirst,
                  std::function<void(int signal)> onSecond, std::function<void(int signal)> onJobControl);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void watch();

    std::vector<int> signals_;
    std::function<void(int)> onFirst_;
    std::function<void(int)> onSecond_;
    std::function<void(int)> onJobControl_;
    int readEnd_ = -1;
    std::thread thread_;
};

} // namespace platform
