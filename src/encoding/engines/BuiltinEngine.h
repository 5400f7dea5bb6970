// The engine that encodes a row inside Larkwave, with FFmpeg's libraries on the lane's thread.
#pragma once

#include "encoding/engines/Engine.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace encoding {

// encodeBuiltin behind the run's engine interface. A stop is seen between two frames, within
// milliseconds, so the grace is never needed: there is no process to end. A pause holds the
// lane's thread between two frames.
class BuiltinEngine : public Engine {
public:
    Ending encode(const EngineJob& job, EngineEvents& events) override;
    void requestStop(std::chrono::milliseconds grace) override;
    void setPaused(bool paused) override;
    bool isRunning() const override;

private:
    void waitWhilePaused();

    std::mutex pauseMutex_;
    std::condition_variable pauseChanged_;
    bool paused_ = false;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> running_{false};
};

} // namespace encoding
