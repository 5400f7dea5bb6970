// The built-in engine's work on a row, told to the run as the program engine tells it.
#include "encoding/engines/BuiltinEngine.h"

#include "encoding/engines/BuiltinEncoder.h"

#include <cmath>

namespace encoding {

namespace {

// The audio stream the program engine's arguments name: the first "-map 0:N"; -1 when they name
// none, and the program takes its own choice.
int mappedStream(const QStringList& arguments)
{
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) != QLatin1String("-map") || !arguments.at(i + 1).startsWith(QLatin1String("0:")))
            continue;
        bool ok = false;
        const int index = arguments.at(i + 1).mid(2).toInt(&ok);
        if (ok && index >= 0)
            return index;
    }
    return -1;
}

} // namespace

Ending BuiltinEngine::encode(const EngineJob& job, EngineEvents& events)
{
    if (stopped_)
        return {Ending::How::NotStarted, 0, 0, {}, true};
    BuiltinJob builtin;
    builtin.sourcePath = job.sourcePath;
    builtin.partialPath = job.partialPath;
    builtin.settings = job.settings;
    // The stream the program would be told to take, so that both engines encode the same one.
    builtin.streamIndex = mappedStream(job.metadata);
    // The program's report gives whole seconds; so does this, and the percentages are the same.
    builtin.progress = [&events](double seconds) { events.progress(static_cast<float>(std::floor(seconds))); };
    builtin.message = [&events](const QString& line) { events.message(line); };
    builtin.stopRequested = [this] { return stopped_.load(); };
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
    stopped_ = true;
}

bool BuiltinEngine::isRunning() const
{
    return running_;
}

} // namespace encoding
