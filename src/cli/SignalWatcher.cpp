// The self-pipe: the one thing the handler does is write(2), which is safe in a signal handler.
#include "cli/SignalWatcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {

int g_writeEnd = -1;
struct sigaction g_oldInt;
struct sigaction g_oldTerm;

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

SignalWatcher::SignalWatcher(std::function<void(int)> onFirst, std::function<void(int)> onSecond)
    : onFirst_(std::move(onFirst))
    , onSecond_(std::move(onSecond))
{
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
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_oldInt);
    ::sigaction(SIGTERM, &action, &g_oldTerm);
}

SignalWatcher::~SignalWatcher()
{
    if (readEnd_ < 0)
        return;
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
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
        if (++seen == 1) {
            if (onFirst_)
                onFirst_(byte);
        } else if (onSecond_) {
            onSecond_(byte);
        }
    }
}

} // namespace cli
