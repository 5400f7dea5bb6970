// The source's audio streams as libavformat reads them in the process, which of them is encoded,
// and the encoder arguments that follow from that.
#pragma once

#include "encoding/engines/EncoderSettings.h"
#include "encoding/engines/Engine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace encoding {

struct AudioStream {
    int index = 0;      // in the source, as ffmpeg's "-map 0:N" counts
    int channels = 0;   // 0 when the container does not say
    int sampleRate = 0; // in Hz; 0 when the container does not say
    bool isDefault = false; // marked as the one to play
    friend bool operator==(const AudioStream&, const AudioStream&) = default;
};

struct SourceStreams {
    bool readable = false;
    QList<AudioStream> audio;
};

// The audio streams of path from its container's header; the streams themselves are read only
// when the header leaves a choice between streams, or the sample rate wantSampleRate asks for,
// unknown. Thread-safe; on any thread.
SourceStreams readSourceStreams(const QString& path, bool wantSampleRate = false);

// The stream encoded: the one marked as the default (a film's stereo mix beside its 5.1), and
// among several so marked or none, the one with the most channels, the first of those.
std::optional<AudioStream> encodedStream(const QList<AudioStream>& audio);

// The stream an engine is told to encode (EngineJob::streamIndex): encodedStream's when the source
// has several audio streams to choose from; with one, or none, EngineJob::kEncodersChoice.
int streamToEncode(const SourceStreams& streams);

// The constant bitrate, in kb/s, that LAME encodes for a requested one at sampleRate: the
// nearest that MPEG audio allows there (at most 320 at 32 kHz and above, 160 at 16 to 24 kHz,
// 64 below).
int lameBitrate(int requestedKbps, int sampleRate);

// The sample rate the encoder writes: the chosen one, else the source's as ffmpeg matches it to
// the nearest LAME takes; 0 when neither is known.
int outputSampleRate(const EncoderSettings& settings, const std::optional<AudioStream>& stream);

// A warning for the row when a constant bitrate cannot be had at the output's sample rate:
// "-b 320k -r 22050" gives 160 kb/s. Empty when there is nothing to say.
QString bitrateWarning(const EncoderSettings& settings, const SourceStreams& streams);

} // namespace encoding
