// Timing a file inside this process: the library the mediainfo program is built on, and libavformat for its packets.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace intake {

// The report `mediainfo --Full --Language=raw PATH` prints, made by MediaInfoLib in this
// process, on the calling thread: the same library gives the same fields, so the same duration.
// Empty for a file it cannot open. Safe on several threads at once.
QByteArray libraryReport(const QString& path);

// What ffprobe's reading of the first audio stream's packets to the end gives (its
// "pts_time,duration_time" lines as packetScanSeconds reads them), read with libavformat on the
// calling thread; nullopt when no packet has a time, or when giveUp turned true on the way.
std::optional<qint64> libraryPacketSeconds(const QString& path, const std::atomic<bool>& giveUp);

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

private:
    struct Helper;
    void leave();

    std::shared_ptr<Helper> helper_;
    std::thread thread_;
};

} // namespace intake
