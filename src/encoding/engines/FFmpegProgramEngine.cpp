// Running the ffmpeg program for one row.
#include "encoding/engines/FFmpegProgramEngine.h"

#include "encoding/engines/FFmpegArguments.h"
#include "encoding/engines/LineSplitter.h"
#include "encoding/engines/ProgressReader.h"
#include "encoding/loudness/LoudnessMeter.h"
#include "platform/Task.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace encoding {

FFmpegProgramEngine::FFmpegProgramEngine(QString program) : program_(std::move(program)) {}

FFmpegProgramEngine::~FFmpegProgramEngine() = default;

Ending FFmpegProgramEngine::encode(const EngineJob& job, EngineEvents& events)
{
    using Stream = platform::Task::Stream;

    const EncoderCommand command = encoderCommand(program_, job);
    auto task = std::make_shared<platform::Task>();
    task->setLaunchPath(command.program);
    task->setArguments(command.arguments);

    LineSplitter splitter;
    const LineSplitter::LineHandler line = [&events](const QString& text) {
        if (const std::optional<float> seconds = progressSeconds(text))
            events.progress(*seconds);
        else
            events.message(text);
    };
    // The handlers run only inside the wait below, on this thread.
    task->setReadHandler(Stream::Output, [&process = *task](const QByteArray& chunk) {
        // Of no use, but read on so that the pipe never fills up.
        if (!chunk.isEmpty())
            process.readInBackground(Stream::Output);
    });
    task->setReadHandler(Stream::Error, [&process = *task, &splitter, &line](const QByteArray& chunk) {
        splitter.feed(chunk, line);
        if (!chunk.isEmpty() || process.isRunning())
            process.readInBackground(Stream::Error);
    });
    task->readInBackground(Stream::Output);
    task->readInBackground(Stream::Error);

    bool launched = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return {Ending::How::NotStarted, 0, 0, {}, true};
        // An encoder that cannot be started fails its row like one that fails.
        launched = task->launch();
        task_ = task;
        // Paused before it began: held from its first instruction on.
        if (launched && paused_)
            task->suspend();
    }
    // The loudness is measured beside the encoder, from the MP3 as it is written (our encoder's
    // file, not the source, which only the encoder's process decodes): once the encoder ends,
    // the measure has only the last frames left. Into a meter of its own, handed over only when
    // whole; otherwise the tag step measures the finished file.
    std::atomic<Writing> writing{Writing::Going};
    LoudnessMeter measured;
    bool measuredWhole = false;
    std::thread follower;
    if (launched && job.loudness) {
        try {
            follower = std::thread([&] {
                measuredWhole = measureGrowingFile(job.targetPath, measured, [&writing] { return writing.load(); });
            });
        } catch (const std::system_error&) {
            // No thread to spare: the tag step measures the finished file.
        }
    }
    if (launched)
        task->waitUntilExit();
    const bool succeeded = launched && task->terminationReason() == platform::Task::TerminationReason::Exit
        && task->terminationStatus() == 0;
    if (follower.joinable()) {
        writing = succeeded ? Writing::Done : Writing::Abandoned;
        follower.join();
        if (succeeded && measuredWhole && measured.fed())
            *job.loudness = std::move(measured);
    }
    // What was still buffered at the exit has been handed over by now; nothing of this row comes later.
    splitter.finish(line);
    task->setReadHandler(Stream::Output, nullptr);
    task->setReadHandler(Stream::Error, nullptr);

    Ending ending;
    {
        std::lock_guard lock(mutex_);
        ending.stopped = stopped_;
        // The encoder has ended: a stop has nothing left to signal, and its pipes, eventfd and
        // pidfd are closed with the last reference below, whoever keeps this engine.
        task_.reset();
    }
    if (!launched) {
        ending.how = Ending::How::NotStarted;
        ending.error = task->launchError();
    } else {
        ending.how = task->terminationReason() == platform::Task::TerminationReason::UncaughtSignal
            ? Ending::How::Signalled
            : Ending::How::Exited;
        ending.code = task->terminationStatus();
    }
    return ending;
}

void FFmpegProgramEngine::requestStop(std::chrono::milliseconds grace)
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (!task_)
        return;
    if (grace.count() <= 0)
        task_->kill();
    else
        task_->terminate(grace);
}

void FFmpegProgramEngine::setPaused(bool paused)
{
    std::lock_guard lock(mutex_);
    paused_ = paused;
    if (!task_)
        return;
    if (paused)
        task_->suspend();
    else
        task_->resume();
}

bool FFmpegProgramEngine::isRunning() const
{
    std::lock_guard lock(mutex_);
    return task_ && task_->isRunning();
}

} // namespace encoding
