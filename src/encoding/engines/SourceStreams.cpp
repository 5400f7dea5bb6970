// The source's streams read with libavformat, the choice of the one encoded, and its arguments.
#include "encoding/engines/SourceStreams.h"

#include "encoding/engines/LibraryLog.h"


#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

#include <array>
#include <cstdlib>
#include <memory>

namespace encoding {

namespace {

// Reads a source's audio streams with libavformat and works out from them what the encoder is told
// and what it will produce. readSourceStreams fills the list, and encodedStream picks one entry of
// it, a choice that streamToEncode turns into an index and bitrateWarning into a sample rate. That
// rate goes from outputSampleRate to lameBitrate, whose answer is compared with the bitrate asked
// for. The functions share no state; the list is passed from one to the next.
QList<AudioStream> audioStreamsOf(const AVFormatContext* context)
{
    QList<AudioStream> audio;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // The index counts all streams of the container: audio behind one video stream has index
        // 1, not 0.
        audio.append({static_cast<int>(i), stream->codecpar->ch_layout.nb_channels, stream->codecpar->sample_rate,
                      (stream->disposition & AV_DISPOSITION_DEFAULT) != 0});
    }
    return audio;
}

// The sample rates ffmpeg's LAME encoder takes.
constexpr std::array<int, 9> kLameRates{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

} // namespace

SourceStreams readSourceStreams(const QString& path, bool wantSampleRate)
{
    SourceStreams streams;
    const OpenedInput input = openInput(path);
    if (!input)
        return streams;
    AVFormatContext* context = input.get();
    // Set as soon as the header opens, so a readable source may still have an empty audio list.
    streams.readable = true;
    streams.audio = audioStreamsOf(context);
    // Reading the streams costs more than the header (a transport stream, an MP3's first frames),
    // so only when the header leaves a question open.
    const bool channelsUnknown = streams.audio.size() > 1
        && std::any_of(streams.audio.begin(), streams.audio.end(), [](const AudioStream& s) { return s.channels == 0; });
    // A provisional choice, made only to see whether the stream it falls on lacks its rate;
    // callers choose again from the final list.
    const std::optional<AudioStream> chosen = encodedStream(streams.audio);
    const bool rateUnknown = wantSampleRate && chosen && chosen->sampleRate == 0;
    // A header may declare no streams at all, hence the last condition. When the deeper read
    // fails, the list from the header stands.
    if ((channelsUnknown || rateUnknown || context->nb_streams == 0) && avformat_find_stream_info(context, nullptr) >= 0)
        streams.audio = audioStreamsOf(context);
    return streams;
}

std::optional<AudioStream> encodedStream(const QList<AudioStream>& audio)
{
    std::optional<AudioStream> chosen;
    for (const AudioStream& stream : audio) {
        // A default stream replaces one that is not, whatever the channels; between equals only a
        // larger count wins, so the first of a tie stays. Stereo marked default beats an unmarked
        // 5.1, but with neither marked the 5.1 is taken.
        if (!chosen || (stream.isDefault && !chosen->isDefault)
            || (stream.isDefault == chosen->isDefault && stream.channels > chosen->channels))
            chosen = stream;
    }
    return chosen;
}

int streamToEncode(const SourceStreams& streams)
{
    // With one audio stream ffmpeg's own choice is the one; with several, its rule is not ours.
    if (streams.audio.size() > 1) {
        if (const std::optional<AudioStream> chosen = encodedStream(streams.audio))
            return chosen->index;
    }
    return EngineJob::kEncodersChoice;
}

int lameBitrate(int requestedKbps, int sampleRate)
{
    static constexpr std::array<int, 14> mpeg1{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr std::array<int, 14> mpeg2{8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr std::array<int, 8> mpeg25{8, 16, 24, 32, 40, 48, 56, 64};
    // The tables ascend and only a strictly smaller distance wins, so a tie goes to the lower
    // rate: 144 lies 16 from both 128 and 160 and gives 128.
    const auto nearest = [requestedKbps](const auto& table) {
        int best = table.front();
        for (const int rate : table) {
            if (std::abs(rate - requestedKbps) < std::abs(best - requestedKbps))
                best = rate;
        }
        return best;
    };
    if (sampleRate >= 32000)
        return nearest(mpeg1);
    if (sampleRate >= 16000)
        return nearest(mpeg2);
    return nearest(mpeg25);
}

int outputSampleRate(const EncoderSettings& settings, const std::optional<AudioStream>& stream)
{
    // A rate set by the user is returned as it is, without matching it to the table.
    if (settings.curSampleRate != EncoderSettings::kAutoValue)
        return settings.curSampleRate;
    if (!stream || stream->sampleRate <= 0)
        return 0;
    int best = kLameRates.front();
    for (const int rate : kLameRates) {
        // A 96000 Hz source ends at 48000, the nearest entry; a tie goes to the lower rate.
        if (std::abs(rate - stream->sampleRate) < std::abs(best - stream->sampleRate))
            best = rate;
    }
    return best;
}

QString bitrateWarning(const EncoderSettings& settings, const SourceStreams& streams)
{
    if (settings.isVBR)
        return {};
    // The setting is in bits per second and the tables in kb/s: 320000 becomes 320.
    const int requested = settings.curBitrate / 1000;
    const int rate = outputSampleRate(settings, encodedStream(streams.audio));
    // Without a known rate there is no table to compare with, so no warning is given.
    if (requested <= 0 || rate <= 0)
        return {};
    const int encoded = lameBitrate(requested, rate);
    if (encoded == requested)
        return {};
    return QStringLiteral("encoded at %1 kb/s: MP3 at %2 Hz has no %3 kb/s")
        .arg(encoded)
        .arg(rate)
        .arg(requested);
}

} // namespace encoding
