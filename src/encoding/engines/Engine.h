// The step that turns a reserved row into a finished partial file, behind one small interface.
#pragma once

#include "encoding/engines/EncoderSettings.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace encoding {

class LoudnessMeter;

// What an engine is given for one row, as values; the program engine alone turns them into its
// command (encoderCommand).
struct EngineJob {
    QString sourcePath;
    // Where the MP3 is written: for a run, the row's partial file, reserved and created empty.
    QString targetPath;
    EncoderSettings settings;
    qint64 durationSeconds = 0;
    // The source's audio stream to encode, as ffmpeg's "-map 0:N" counts them; kEncodersChoice
    // leaves it to the encoder (the source has one audio stream, or none could be read).
    static constexpr int kEncodersChoice = -1;
    int streamIndex = kEncodersChoice;
    // When set, an engine that has the samples it encodes in hand gives them to it (ReplayGain);
    // one that has not leaves it unfed, and the tag step measures the finished file.
    std::shared_ptr<LoudnessMeter> loudness;
};

// How an engine's work on a row ended: one value, whatever the engine.
struct Ending {
    enum class How {
        Exited,     // code is the exit status; 0 is a success
        Signalled,  // code is the number of the signal that ended the encoder
        NotStarted, // error is the errno that kept it from starting
        Failed,     // the engine's own failure, said in message
    };
    How how = How::Exited;
    int code = 0;
    int error = 0;
    QString message;
    // A stop was asked for while the engine worked on the row (or before it began).
    bool stopped = false;

    friend bool operator==(const Ending&, const Ending&) = default;
};

// What an engine tells the run while it works, on the lane's thread.
class EngineEvents {
public:
    virtual ~EngineEvents() = default;
    // How far into the source the encoder has got, in seconds.
    virtual void progress(float seconds) = 0;
    // One line the encoder said, progress reports left out.
    virtual void message(const QString& line) = 0;
};

// One engine works on one row. encode() runs on the lane's thread; requestStop(), setPaused() and
// isRunning() may be called from any thread, at any time, and never wait.
class Engine {
public:
    virtual ~Engine() = default;
    // Returns once the partial file is finished or the engine has given up on it.
    virtual Ending encode(const EngineJob& job, EngineEvents& events) = 0;
    // The row is to end as soon as it can: an engine not yet begun never begins. grace is how long
    // the engine may take to end by itself before it is made to; zero is at once.
    virtual void requestStop(std::chrono::milliseconds grace) = 0;
    // Holds the encoder where it is, or lets it go on: no frame is encoded while it is paused,
    // and what it writes is what it would have written without the pause. An engine paused before
    // it begins begins paused. A stop ends a paused engine as it ends a running one.
    virtual void setPaused(bool paused) = 0;
    // Whether an encoder is at work on the row now, a paused one included.
    virtual bool isRunning() const = 0;
};

using EngineFactory = std::function<std::unique_ptr<Engine>()>;

} // namespace encoding
