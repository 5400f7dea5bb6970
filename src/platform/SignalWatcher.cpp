// The self-pipe: the one thing the handler does is write(2), which is safe in a signal handler.
#include "platform/SignalWatcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace platform {

namespace {

int g_writeEnd = -1;
// Only a repeated SIGINT or SIGTERM means "end at once"; a hang-up after a first signal is the
// same going away again.
std::vector<struct sigaction> g_old;

constexpr unsigned char kQuit = 0;

void onSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Non-blocking: with the pipe full (hundreds of signals unread) one more changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

std::vector<int> SignalWatcher::terminalSignals()
{
    return {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
}

SignalWatcher::SignalWatcher(std::vector<int> watched, std::function<void(int)> onFirst,
                             std::function<void(int)> onSecond)
    : SignalWatcher(std::move(watched), std::move(onFirst), std::move(onSecond), nullptr)
{
}

SignalWatcher::SignalWatcher(std::vector<int> watched, std::function<void(int)> onFirst,
                             std::function<void(int)> onSecond, std::function<void(int)> onJobControl)
    : signals_(std::move(watched))
    , onFirst_(std::move(onFirst))
    , onSecond_(std::move(onSecond))
    , onJobControl_(std::move(onJobControl))
{
    if (onJobControl_) {
        signals_.push_back(SIGTSTP);
        signals_.push_back(SIGCONT);
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    readEnd_ = fds[0];
    g_writeEnd = fds[1];
    ::fcntl(g_writeEnd, F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this] { watch(); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : signals_)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    g_old.resize(signals_.size());
    for (size_t i = 0; i < signals_.size(); ++i)
        ::sigaction(signals_[i], &action, &g_old[i]);
}

SignalWatcher::~SignalWatcher()
{
    if (readEnd_ < 0)
        return;
    for (size_t i = 0; i < signals_.size(); ++i)
        ::sigaction(signals_[i], &g_old[i], nullptr);
    const unsigned char quit = kQuit;
    // The watcher keeps reading, so a full pipe makes room again at once.
    while (::write(g_writeEnd, &quit, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
    }
    thread_.join();
    ::close(g_writeEnd);
    ::close(readEnd_);
    g_writeEnd = -1;
}

void SignalWatcher::watch()
{
    int seen = 0;
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(readEnd_, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == kQuit)
            return;
        if (byte == SIGTSTP || byte == SIGCONT) {
            if (onJobControl_)
                onJobControl_(byte);
            continue;
        }
        const bool userGone = byte == SIGHUP || byte == SIGPIPE;
        if (userGone && seen > 0)
            continue;
        if (++seen == 1) {
            if (onFirst_)
                onFirst_(byte);
        } else if (onSecond_) {
            onSecond_(byte);
        }
    }
}

} // namespace platform
