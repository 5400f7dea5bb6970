// Measuring loudness with libebur128: frames of any sample format interleaved for it, and a
// finished file decoded for it with FFmpeg's libraries.
#include "encoding/loudness/LoudnessMeter.h"

#include "encoding/engines/LibraryLog.h"
#include "platform/FileDescriptor.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <ebur128.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>
#include <vector>

namespace encoding {

namespace {

// Feeds audio frames to libebur128 and, for whole files, runs FFmpeg's demuxer and decoder to get
// those frames. LoudnessMeter::add brings each frame into the interleaved form the library takes,
// and result and together read the loudness out of the collected states. measureFile and
// measureGrowingFile differ only in how they open the input: both hand it to decodeInto, which
// adds every decoded frame to the meter. For a growing file the bytes come through readGrowing,
// which waits at the present end until the writer is done. Failures go through a Fail function
// that stores the reason and returns false.
struct StateFreer {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// Interleaves the planes of a planar frame for libebur128, which takes one buffer.
template <typename Sample>
const Sample* interleaved(const AVFrame& frame, int channels, std::vector<Sample>& buffer)
{
    // A packed frame is already in the right order and is used in place, without a copy.
    if (!av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)))
        return reinterpret_cast<const Sample*>(frame.extended_data[0]);
    buffer.resize(static_cast<size_t>(frame.nb_samples) * static_cast<size_t>(channels));
    for (int channel = 0; channel < channels; ++channel) {
        const auto* plane = reinterpret_cast<const Sample*>(frame.extended_data[channel]);
        // Sample i of channel c lands at i * channels + c, so stereo planes L0 L1 and R0 R1 become
        // L0 R0 L1 R1.
        for (int i = 0; i < frame.nb_samples; ++i)
            buffer[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(channel)] = plane[i];
    }
    return buffer.data();
}

} // namespace

// What the first frame fixes and what later ones build up. Once broken is set it stays set, and
// add refuses everything after. The vectors are scratch space for interleaving, one for each
// sample type, kept here so that their memory is reused from frame to frame.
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

// The state moves along, so a meter moved from has none: it may only be destroyed or assigned to.
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;

LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;

bool LoudnessMeter::add(const AVFrame& frame)
{
    State& s = *state_;
    // An empty frame changes nothing, not even the format; the answer then only says whether the
    // meter still works.
    if (s.broken || frame.nb_samples <= 0)
        return !s.broken;
    const int channels = frame.ch_layout.nb_channels;
    if (!s.meter) {
        // The assignment yields true, so this form marks the meter broken and returns false in one
        // step.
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
        // The library's state is made for one channel count and one rate, so frames of another
        // shape cannot join the same measure.
        return !(s.broken = true);
    }
    const auto frames = static_cast<size_t>(frame.nb_samples);
    int error = EBUR128_SUCCESS;
    // The packed equivalent is looked up, so planar and packed variants of a sample type share one
    // case.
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
    // Other formats, such as unsigned 8-bit, end the measure.
    default:
        return !(s.broken = true);
    }
    if (error != EBUR128_SUCCESS)
        return !(s.broken = true);
    // Set only after the library has taken a frame: a meter that got nothing but empty frames has
    // no result.
    s.fed = true;
    return true;
}

bool LoudnessMeter::fed() const
{
    return state_->fed && !state_->broken;
}

std::optional<Loudness> LoudnessMeter::result() const
{
    // A single meter is an album of one, so both kinds of result follow the same rules.
    return together({this});
}

std::optional<Loudness> LoudnessMeter::together(const QList<const LoudnessMeter*>& meters)
{
    std::vector<ebur128_state*> states;
    double peak = 0;
    for (const LoudnessMeter* meter : meters) {
        // Null, unfed and broken meters are left out without failing the rest, so the result may
        // cover fewer meters than were passed.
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
    // Silence comes out as minus infinity, which the finite check turns into no result.
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
        return std::nullopt;
    return Loudness{lufs, peak};
}

namespace {

using Fail = std::function<bool(const QString&)>;

// Decodes the best audio stream of an opened context into meter, to its end.
bool decodeInto(AVFormatContext* context, LoudnessMeter& meter, const Fail& fail)
{
    if (avformat_find_stream_info(context, nullptr) < 0)
        return fail(QStringLiteral("cannot read the MP3"));
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return fail(QStringLiteral("the MP3 has no audio"));
    const CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), context->streams[stream]->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return fail(QStringLiteral("cannot decode the MP3"));
    const PacketPtr packet(av_packet_alloc());
    const FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(QStringLiteral("out of memory"));
    // Takes out every frame the decoder has ready. EAGAIN means it wants another packet and EOF
    // that it is flushed, both normal ends. Doing this after each packet leaves the decoder room
    // to accept the next.
    const auto drain = [&]() {
        for (;;) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            const bool added = meter.add(*frame);
            // The one frame is reused, so its data is released before the next receive, whether or
            // not the meter took it.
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
        // Packets of other streams, cover art for instance, are released here too; the packet must
        // be empty before the next read.
        av_packet_unref(packet.get());
        // Invalid data in one packet is passed over and the measure goes on; other errors end it.
        if (sent < 0 && sent != AVERROR_INVALIDDATA)
            return fail(QStringLiteral("cannot decode the MP3"));
        if (ours && !drain())
            return fail(QStringLiteral("cannot measure the MP3's loudness"));
    }
    // A null packet starts the flush: the decoder may still hold frames, and the drain after it
    // collects them.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain())
        return fail(QStringLiteral("cannot measure the MP3's loudness"));
    return true;
}

// A file read as its writer writes it: at its end, the read waits for more until the writer is
// done (the end is the file's) or has given up (the read fails).
struct GrowingFile {
    // The descriptor is owned, but writing only points to the caller's function, which must
    // outlive the reads. abandoned tells the opener why a read failed.
    platform::FileDescriptor fd;
    const std::function<Writing()>* writing = nullptr;
    bool abandoned = false;
};

// The read callback for libavformat: returns the number of bytes read or a negative error code. It
// blocks the measuring thread while the file has nothing new.
int readGrowing(void* opaque, uint8_t* buffer, int size)
{
    auto& file = *static_cast<GrowingFile*>(opaque);
    for (;;) {
        // Asked before the read: a writer done before it has written all that the read can find.
        const Writing state = (*file.writing)();
        if (state == Writing::Abandoned) {
            file.abandoned = true;
            return AVERROR_EXIT;
        }
        const ssize_t got = ::read(file.fd.get(), buffer, static_cast<size_t>(size));
        if (got > 0)
            return static_cast<int>(got);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        // Nothing was read although the writer had finished before the read, so this is the real
        // end. Were the state asked afterwards, bytes written between the two would be lost. While
        // it is Going, the loop sleeps and tries again.
        if (state == Writing::Done)
            return AVERROR_EOF;
        // The encoder writes some megabytes a second; the decoder keeps ahead of it and waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Fail failWith(QString* error)
{
    // The pointer is captured, not the string, so the string must live as long as the function;
    // null means the caller wants no reason.
    return [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
}

} // namespace

bool measureFile(const QString& path, LoudnessMeter& meter, QString* error)
{
    const Fail fail = failWith(error);
    const OpenedInput input = openInput(path);
    if (!input)
        return fail(QStringLiteral("cannot open the MP3"));
    return decodeInto(input.get(), meter, fail);
}

bool measureGrowingFile(const QString& path, LoudnessMeter& meter, const std::function<Writing()>& writing, QString* error)
{
    const Fail fail = failWith(error);
    routeLibraryLog();
    GrowingFile file{platform::FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)), &writing,
                     false};
    if (!file.fd)
        return fail(QStringLiteral("cannot open the MP3"));
    constexpr int kBufferBytes = 64 * 1024;
    // Allocated with FFmpeg's allocator because the I/O context takes the buffer over and may
    // replace it.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    // Not seekable: the demuxer reads front to back, and looks for nothing at an end still moving.
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferBytes, 0, &file, readGrowing, nullptr, nullptr) : nullptr;
    if (!io) {
        av_free(buffer);
        return fail(QStringLiteral("out of memory"));
    }
    // Frees the buffer the context holds at the end, which need not be the one allocated above.
    // Declared after file, so it runs while file still exists.
    const std::unique_ptr<AVIOContext*, void (*)(AVIOContext**)> closeIo(&io, [](AVIOContext** context) {
        av_freep(&(*context)->buffer);
        avio_context_free(context);
    });
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return fail(QStringLiteral("out of memory"));
    // Must be set before opening. With the custom I/O flag, closing the input leaves this context
    // alone, and closeIo frees it.
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Our own encoder's MP3, and nothing else: no other demuxer is tried on it.
    const AVInputFormat* mp3 = av_find_input_format("mp3");
    // On failure avformat_open_input frees the context itself, so the closer is made only after it
    // succeeds.
    if (avformat_open_input(&context, nullptr, mp3, nullptr) < 0)
        return fail(file.abandoned ? QStringLiteral("the encoder gave up") : QStringLiteral("cannot open the MP3"));
    // Declared after closeIo and therefore run first: the demuxer is closed before the I/O it
    // reads from.
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(&context, avformat_close_input);
    const bool measured = decodeInto(context, meter, fail);
    // Checked whatever decodeInto returned: a writer that gave up makes the measure useless, and
    // this reason replaces the one decodeInto may have stored.
    if (file.abandoned)
        return fail(QStringLiteral("the encoder gave up"));
    return measured;
}

} // namespace encoding
