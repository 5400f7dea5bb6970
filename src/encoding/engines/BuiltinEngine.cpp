// The built-in engine's work on a row, told to the run as the program engine tells it.
#include "encoding/engines/BuiltinEngine.h"

#include "encoding/engines/BuiltinEncoder.h"

#include <cmath>

namespace encoding {

Ending BuiltinEngine::encode(const EngineJob& job, EngineEvents& events)
{
    if (stopped_)
        return {Ending::How::NotStarted, 0, 0, {}, true};
    BuiltinJob builtin;
    builtin.sourcePath = job.sourcePath;
    builtin.partialPath = job.targetPath;
    builtin.settings = job.settings;
    // The stream the program is told to take, so that both engines encode the same one.
    builtin.streamIndex = job.streamIndex;
    // The program's report gives whole seconds; so does this, and the percentages are the same.
    builtin.progress = [&events](double seconds) { events.progress(static_cast<float>(std::floor(seconds))); };
    builtin.message = [&events](const QString& line) { events.message(line); };
    builtin.stopRequested = [this] { return stopped_.load(); };
    builtin.waitWhilePaused = [this] { waitWhilePaused(); };
    builtin.loudness = job.loudness.get();

    running_ = true;
    const BuiltinEnding ending = encodeBuiltin(builtin);
    running_ = false;

    Ending result;
    result.stopped = stopped_ || ending.outcome == BuiltinEnding::Outcome::Stopped;
    switch (ending.outcome) {
    case BuiltinEnding::Outcome::Succeeded:
        result.how = Ending::How::Exited;
        result.code = 0;
        break;
    case BuiltinEnding::Outcome::Stopped:
    case BuiltinEnding::Outcome::Failed:
        result.how = Ending::How::Failed;
        result.message = ending.reason;
        break;
    }
    return result;
}

void BuiltinEngine::requestStop(std::chrono::milliseconds)
{
    {
        std::lock_guard lock(pauseMutex_);
        stopped_ = true;
    }
    pauseChanged_.notify_all();
}

void BuiltinEngine::setPaused(bool paused)
{
    {
        std::lock_guard lock(pauseMutex_);
        paused_ = paused;
    }
    pauseChanged_.notify_all();
}

void BuiltinEngine::waitWhilePaused()
{
    std::unique_lock lock(pauseMutex_);
    pauseChanged_.wait(lock, [this] { return !paused_ || stopped_; });
}

bool BuiltinEngine::isRunning() const
{
    return running_;
}

} // namespace encoding
