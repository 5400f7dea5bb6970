// The engine that encodes a row inside Larkwave, with FFmpeg's libraries on the lane's thread.
#pragma once

#include "encoding/engines/Engine.h"

#include <atomic>

namespace encoding {

// encodeBuiltin behind the run's engine interface. A stop is seen between two frames, within
// milliseconds, so the grace is never needed: there is no process to end.
class BuiltinEngine : public Engine {
public:
    Ending encode(const EngineJob& job, EngineEvents& events) override;
    void requestStop(std::chrono::milliseconds grace) override;
    bool isRunning() const override;

private:
    std::atomic<bool> stopped_{false};
    std::atomic<bool> running_{false};
};

} // namespace encoding
