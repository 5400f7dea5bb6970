// The loudness of what is encoded, measured with libebur128 for ReplayGain: integrated loudness
// over the gated blocks, and the sample peak.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct AVFrame;

namespace encoding {

struct Loudness {
    double lufs = 0;  // integrated loudness, in LUFS
    double peak = 0;  // the largest sample, 1.0 being full scale
};

// Fed with the audio one frame after another, on one thread at a time.
class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;
    LoudnessMeter(LoudnessMeter&&) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept;

    // Takes a decoded or filtered frame in any of FFmpeg's integer or floating-point sample
    // formats, planar or not. The first frame sets the channels and rate; a frame that changes
    // them ends the measure (it then has no result). False for a format it cannot take.
    bool add(const AVFrame& frame);
    // Whether any audio was added.
    bool fed() const;
    // The loudness of all that was added; none when nothing was, when the meter gave up, or when
    // every block lies below the absolute gate (silence).
    std::optional<Loudness> result() const;
    // The loudness of several meters' audio taken as one (an album): blocks gated together, the
    // largest peak.
    static std::optional<Loudness> together(const QList<const LoudnessMeter*>& meters);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes the audio of the file at path (an MP3 just encoded) into meter, in the process. False,
// with the reason in error, when it cannot be opened or decoded to its end.
bool measureFile(const QString& path, LoudnessMeter& meter, QString* error = nullptr);

// How far the writer of a file measured as it grows has got.
enum class Writing {
    Going,     // more is to come
    Done,      // the file is whole
    Abandoned, // the file will not be whole: the measure is of no use
};

// measureFile on an MP3 that an encoder is writing at path: what is there is decoded at once, and
// more is waited for while writing() says Going, so that the measure ends soon after the encoder
// does and runs beside it. False when writing() says Abandoned, or as measureFile. The encoder
// writes its file front to back; the frame it rewrites at the end (its LAME header) is read as it
// first was, before its counts are filled in: even a second of audio measured so is within
// 0.001 dB of the finished file.
bool measureGrowingFile(const QString& path, LoudnessMeter& meter, const std::function<Writing()>& writing,
                        QString* error = nullptr);

} // namespace encoding
