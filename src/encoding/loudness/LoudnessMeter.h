// The loudness of what is encoded, measured with libebur128 for ReplayGain: integrated loudness
// over the gated blocks, and the sample peak.
#pragma once

#include <QList>
#include <QString>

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

} // namespace encoding
