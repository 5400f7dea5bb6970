// The engine that runs the ffmpeg program for a row: the command, its output read as lines, and its end.
#pragma once

#include "encoding/engines/Engine.h"

#include <QString>

#include <memory>
#include <mutex>

namespace platform {
class Task;
}

namespace encoding {

// Runs program (ffmpeg, or anything that answers its arguments the same way) on the lane's
// thread. Its standard error goes through one line splitter: time reports become progress, every
// other line a message. A stop sends SIGTERM, so that ffmpeg can finish the file it writes, and
// SIGKILL after the grace, sent by the lane that waits for the encoder.
class FFmpegProgramEngine : public Engine {
public:
    explicit FFmpegProgramEngine(QString program);
    ~FFmpegProgramEngine() override;

    Ending encode(const EngineJob& job, EngineEvents& events) override;
    void requestStop(std::chrono::milliseconds grace) override;
    // SIGSTOP and SIGCONT to the encoder's process group.
    void setPaused(bool paused) override;
    bool isRunning() const override;

private:
    const QString program_;
    // Held across the launch, so that a stop sees the encoder either before it starts (and it
    // never does) or running.
    mutable std::mutex mutex_;
    bool stopped_ = false;
    bool paused_ = false;
    std::shared_ptr<platform::Task> task_;
};

} // namespace encoding
