// Measuring loudness with libebur128: frames of any sample format interleaved for it, and a
// finished file decoded for it with FFmpeg's libraries.
#include "encoding/loudness/LoudnessMeter.h"

#include "encoding/engines/LibraryLog.h"

#include <QFile>

extern "C" {
#include <ebur128.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>
#include <vector>

namespace encoding {

namespace {

struct StateFreer {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// Interleaves the planes of a planar frame for libebur128, which takes one buffer.
template <typename Sample>
const Sample* interleaved(const AVFrame& frame, int channels, std::vector<Sample>& buffer)
{
    if (!av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)))
        return reinterpret_cast<const Sample*>(frame.extended_data[0]);
    buffer.resize(static_cast<size_t>(frame.nb_samples) * static_cast<size_t>(channels));
    for (int channel = 0; channel < channels; ++channel) {
        const auto* plane = reinterpret_cast<const Sample*>(frame.extended_data[channel]);
        for (int i = 0; i < frame.nb_samples; ++i)
            buffer[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(channel)] = plane[i];
    }
    return buffer.data();
}

} // namespace

struct LoudnessMeter::State {
    std::unique_ptr<ebur128_state, StateFreer> meter;
    int channels = 0;
    int rate = 0;
    bool broken = false;
    bool fed = false;
    std::vector<short> shorts;
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<double> doubles;
};

LoudnessMeter::LoudnessMeter() : state_(std::make_unique<State>()) {}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::add(const AVFrame& frame)
{
    State& s = *state_;
    if (s.broken || frame.nb_samples <= 0)
        return !s.broken;
    const int channels = frame.ch_layout.nb_channels;
    if (!s.meter) {
        if (channels <= 0 || frame.sample_rate <= 0)
            return !(s.broken = true);
        // The sample peak, not the true peak: four times oversampled, that would cost more than
        // the rest of the measure.
        s.meter.reset(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(frame.sample_rate),
                                   EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK));
        s.channels = channels;
        s.rate = frame.sample_rate;
        if (!s.meter)
            return !(s.broken = true);
    } else if (channels != s.channels || frame.sample_rate != s.rate) {
        return !(s.broken = true);
    }
    const auto frames = static_cast<size_t>(frame.nb_samples);
    int error = EBUR128_SUCCESS;
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame.format))) {
    case AV_SAMPLE_FMT_S16:
        error = ebur128_add_frames_short(s.meter.get(), interleaved(frame, channels, s.shorts), frames);
        break;
    case AV_SAMPLE_FMT_S32:
        error = ebur128_add_frames_int(s.meter.get(), interleaved(frame, channels, s.ints), frames);
        break;
    case AV_SAMPLE_FMT_FLT:
        error = ebur128_add_frames_float(s.meter.get(), interleaved(frame, channels, s.floats), frames);
        break;
    case AV_SAMPLE_FMT_DBL:
        error = ebur128_add_frames_double(s.meter.get(), interleaved(frame, channels, s.doubles), frames);
        break;
    default:
        return !(s.broken = true);
    }
    if (error != EBUR128_SUCCESS)
        return !(s.broken = true);
    s.fed = true;
    return true;
}

bool LoudnessMeter::fed() const
{
    return state_->fed && !state_->broken;
}

std::optional<Loudness> LoudnessMeter::result() const
{
    return together({this});
}

std::optional<Loudness> LoudnessMeter::together(const QList<const LoudnessMeter*>& meters)
{
    std::vector<ebur128_state*> states;
    double peak = 0;
    for (const LoudnessMeter* meter : meters) {
        if (!meter || !meter->fed())
            continue;
        ebur128_state* state = meter->state_->meter.get();
        states.push_back(state);
        for (unsigned channel = 0; channel < state->channels; ++channel) {
            double channelPeak = 0;
            if (ebur128_sample_peak(state, channel, &channelPeak) == EBUR128_SUCCESS)
                peak = std::max(peak, channelPeak);
        }
    }
    if (states.empty())
        return std::nullopt;
    double lufs = 0;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
        return std::nullopt;
    return Loudness{lufs, peak};
}

bool measureFile(const QString& path, LoudnessMeter& meter, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const OpenedInput input = openInput(path);
    if (!input)
        return fail(QStringLiteral("cannot open the MP3"));
    AVFormatContext* context = input.get();
    if (avformat_find_stream_info(context, nullptr) < 0)
        return fail(QStringLiteral("cannot read the MP3"));
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return fail(QStringLiteral("the MP3 has no audio"));
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(avcodec_alloc_context3(codec), [](AVCodecContext* c) {
        avcodec_free_context(&c);
    });
    if (!decoder || avcodec_parameters_to_context(decoder.get(), context->streams[stream]->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return fail(QStringLiteral("cannot decode the MP3"));
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!packet || !frame)
        return fail(QStringLiteral("out of memory"));
    const auto drain = [&]() {
        for (;;) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            const bool added = meter.add(*frame);
            av_frame_unref(frame.get());
            if (!added)
                return false;
        }
    };
    for (;;) {
        const int read = av_read_frame(context, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return fail(QStringLiteral("cannot read the MP3"));
        const bool ours = packet->stream_index == stream;
        const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR_INVALIDDATA)
            return fail(QStringLiteral("cannot decode the MP3"));
        if (ours && !drain())
            return fail(QStringLiteral("cannot measure the MP3's loudness"));
    }
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain())
        return fail(QStringLiteral("cannot measure the MP3's loudness"));
    return true;
}

} // namespace encoding
