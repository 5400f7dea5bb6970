// The built-in engine: a row encoded inside Larkwave with FFmpeg's libraries, as the ffmpeg program encodes it.
#pragma once

#include "encoding/engines/EncoderSettings.h"

#include <QString>

#include <functional>

namespace encoding {

class LoudnessMeter;

// What one encode is given. The callbacks run on the calling thread, inside encodeBuiltin.
struct BuiltinJob {
    QString sourcePath;
    // The row's reserved partial file; it exists, and is written from its start.
    QString partialPath;
    // The same choices the program's vector is built from (ffmpegArguments).
    EncoderSettings settings;
    // The source's stream to encode, as "-map 0:N" names it; -1 for the one the program takes
    // when none is named.
    int streamIndex = -1;
    // The encoded time in seconds, as the program's "time=" reports it; called as it passes each
    // whole second, and once at the end.
    std::function<void(double seconds)> progress;
    // The libraries' warnings and errors, and the program's own error lines, one line at a time
    // and worded as the program prints them ("[flac @ 0x…] invalid residual"), so that what
    // reads the program's messages reads these.
    std::function<void(const QString& line)> message;
    // Asked between frames (and while the source is being opened); true ends the encode.
    std::function<bool()> stopRequested;
    // Called between frames, before stopRequested is asked; returns once the encode may go on:
    // a pause holds the encode there, the lane's thread waiting, until it is resumed or stopped.
    std::function<void()> waitWhilePaused;
    // When set, given every frame the encoder is given, for ReplayGain: the very samples encoded.
    LoudnessMeter* loudness = nullptr;
};

struct BuiltinEnding {
    enum class Outcome { Succeeded, Failed, Stopped };
    Outcome outcome = Outcome::Failed;
    // Why it failed, for the row: the library's or the system's text ("No space left on
    // device"), or a sentence of Larkwave's. Empty unless it failed.
    QString reason;
};

// Encodes job.sourcePath into job.partialPath: the audio stream the program would take, through
// the program's filter chain (the sample format, rate and layout libmp3lame takes, -ar and -ac
// when set, 1152-sample frames) into libmp3lame with the vector's settings, and the mp3 muxer's
// Xing/LAME header. No ID3 tag is written: the run writes the tag. Frames are streamed, so
// memory stays bounded whatever the source's length. Safe on several threads at once.
BuiltinEnding encodeBuiltin(const BuiltinJob& job);

} // namespace encoding
