// Encoding a row with FFmpeg's libraries, step for step as the ffmpeg program does for the same vector.
#include "encoding/engines/BuiltinEncoder.h"

#include "encoding/engines/FFmpegArguments.h"
#include "encoding/engines/LibraryLog.h"
#include "encoding/loudness/LoudnessMeter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <QByteArray>

#include <cmath>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>

namespace encoding {

namespace {

QString errorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

struct OutputCloser {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct GraphFreer {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

using InputPtr = OpenedInput;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFreer>;

// A channel layout that frees what it holds.
struct Layout {
    AVChannelLayout value{};
    Layout() = default;
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
    ~Layout() { av_channel_layout_uninit(&value); }
    void set(const AVChannelLayout& other)
    {
        av_channel_layout_uninit(&value);
        av_channel_layout_copy(&value, &other);
    }
};

std::string describe(const AVChannelLayout& layout)
{
    char text[128] = {};
    av_channel_layout_describe(&layout, text, sizeof text);
    return text;
}

// The audio stream the program encodes when none is mapped: the most channels, but one the
// source has packets of and one marked default first.
int programsAudioStream(const AVFormatContext& input)
{
    int best = -1;
    long long bestScore = 0;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& stream = *input.streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const long long score = stream.codecpar->ch_layout.nb_channels
            + 100000000LL * !!(stream.event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS)
            + 5000000LL * !!(stream.disposition & AV_DISPOSITION_DEFAULT);
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// The program gives up on a source when more than this share of its decode calls failed.
constexpr double kMaxErrorRate = 2.0 / 3.0;


// One encode's state, from the source opened to the partial file closed. Every step returns
// false once the encode cannot go on, with ending_ saying why.
class Encode {
public:
    explicit Encode(const BuiltinJob& job)
        : job_(job)
        , sourceUrl_(QByteArrayLiteral("file:") + job.sourcePath.toUtf8())
        , partialUrl_(QByteArrayLiteral("file:") + job.partialPath.toUtf8())
    {
    }

    BuiltinEnding run();

private:
    bool stopRequested() const { return job_.stopRequested && job_.stopRequested(); }
    void message(const QString& line) const
    {
        if (job_.message)
            job_.message(line);
    }
    static int interrupted(void* self) { return static_cast<const Encode*>(self)->stopRequested() ? 1 : 0; }

    bool fail(QString reason)
    {
        ending_.outcome = BuiltinEnding::Outcome::Failed;
        ending_.reason = std::move(reason);
        return false;
    }
    bool stop()
    {
        ending_.outcome = BuiltinEnding::Outcome::Stopped;
        return false;
    }
    // A library call that gave up because the encode was stopped is a stop, not a failure.
    bool stoppedBy(int error) const { return error == AVERROR_EXIT && stopRequested(); }
    bool failWriting(const QString& what, int error)
    {
        if (stoppedBy(error))
            return stop();
        message(what + QStringLiteral(": ") + errorText(error));
        return fail(errorText(error));
    }

    bool openSource();
    bool openDecoder();
    bool openOutput();
    bool decode(const AVPacket* packet);
    bool filter(AVFrame* frame, const AVPacket* packet);
    bool configureGraph(int sampleFormat, int sampleRate, const AVChannelLayout& layout);
    bool openEncoder();
    bool pullFiltered(bool toTheEnd);
    bool encode(AVFrame* frame);
    void reportProgress(bool always);

    const BuiltinJob& job_;
    const QByteArray sourceUrl_;
    const QByteArray partialUrl_;
    BuiltinEnding ending_;

    InputPtr input_;
    int streamIndex_ = -1;
    AVStream* source_ = nullptr;
    CodecPtr decoder_;
    OutputPtr output_;
    AVStream* stream_ = nullptr;
    CodecPtr encoder_;

    GraphPtr graph_;
    AVFilterContext* bufferSource_ = nullptr;
    AVFilterContext* bufferSink_ = nullptr;
    // What the graph was built for; a frame that differs rebuilds it, as the program does.
    int graphFormat_ = -1;
    int graphRate_ = 0;
    Layout graphLayout_;
    // What the first graph gave the encoder; later graphs keep to it.
    bool outputChosen_ = false;
    int outputFormat_ = -1;
    int outputRate_ = 0;
    Layout outputLayout_;

    FramePtr decoded_{av_frame_alloc()};
    FramePtr filtered_{av_frame_alloc()};
    PacketPtr encoded_{av_packet_alloc()};
    int64_t nextPts_ = 0; // in samples of the source's rate, for frames the decoder gives no time
    int64_t lastRescaleDelta_ = AV_NOPTS_VALUE;
    int64_t previousPacketPts_ = AV_NOPTS_VALUE;
    // The program counts the source's time from its start: a stream that starts later (an MP3's
    // priming frames, an Ogg page's offset) still starts its report at 0.
    int64_t startOffset_ = 0;
    long long framesDecoded_ = 0;
    long long decodeErrors_ = 0;
    QString lastDecodeError_;
    long long reportedSecond_ = -1;
    long long packetsWritten_ = 0;
};

BuiltinEnding Encode::run()
{
    if (!decoded_ || !filtered_ || !encoded_) {
        fail(errorText(AVERROR(ENOMEM)));
        return ending_;
    }
    if (!openSource() || !openDecoder() || !openOutput())
        return ending_;
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        fail(errorText(AVERROR(ENOMEM)));
        return ending_;
    }
    for (;;) {
        if (job_.waitWhilePaused)
            job_.waitWhilePaused();
        if (stopRequested()) {
            stop();
            return ending_;
        }
        const int error = av_read_frame(input_.get(), packet.get());
        if (error == AVERROR(EAGAIN))
            continue;
        if (error < 0) {
            if (stoppedBy(error)) {
                stop();
                return ending_;
            }
            // A read error ends the input as its end does; what was decoded is kept.
            if (error != AVERROR_EOF)
                message(job_.sourcePath + QStringLiteral(": ") + errorText(error));
            break;
        }
        if (packet->stream_index == streamIndex_) {
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts += startOffset_;
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts += startOffset_;
        }
        // An empty packet would tell the decoder that the input has ended.
        const bool decoded = packet->stream_index != streamIndex_ || packet->size == 0 || decode(packet.get());
        av_packet_unref(packet.get());
        if (!decoded)
            return ending_;
    }
    if (!decode(nullptr))
        return ending_;

    if (!graph_) {
        // Nothing was decoded: the program still writes a file, from what the source declares.
        if (decoder_->sample_fmt < 0 || decoder_->sample_rate <= 0) {
            message(QStringLiteral("Cannot determine format of input stream 0:%1 after EOF").arg(streamIndex_));
            fail(errorText(AVERROR_INVALIDDATA));
            return ending_;
        }
        if (!configureGraph(decoder_->sample_fmt, decoder_->sample_rate, decoder_->ch_layout))
            return ending_;
    }
    int error = av_buffersrc_add_frame_flags(bufferSource_, nullptr, AV_BUFFERSRC_FLAG_PUSH);
    if (error < 0) {
        fail(errorText(error));
        return ending_;
    }
    if (!pullFiltered(true) || !encode(nullptr))
        return ending_;

    error = av_write_trailer(output_.get());
    if (error < 0) {
        failWriting(QStringLiteral("Error writing trailer of ") + job_.partialPath, error);
        return ending_;
    }
    // A close can fail too: some file systems say only then that the disk is full.
    error = avio_closep(&output_->pb);
    if (error < 0) {
        failWriting(QStringLiteral("Error closing file ") + job_.partialPath, error);
        return ending_;
    }
    reportProgress(true);
    if (packetsWritten_ == 0)
        message(QStringLiteral("Output file is empty, nothing was encoded"));

    if ((framesDecoded_ + decodeErrors_) * kMaxErrorRate < decodeErrors_) {
        fail(lastDecodeError_);
        return ending_;
    }
    ending_.outcome = BuiltinEnding::Outcome::Succeeded;
    return ending_;
}

bool Encode::openSource()
{
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return fail(errorText(AVERROR(ENOMEM)));
    context->interrupt_callback = {&Encode::interrupted, this};
    AVDictionary* options = nullptr;
    // As the program asks: every program of a transport stream is looked for.
    av_dict_set(&options, "scan_all_pmts", "1", 0);
    // Local files only: a playlist in the source does not make Larkwave itself fetch addresses.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int error = avformat_open_input(&context, sourceUrl_.constData(), nullptr, &options);
    av_dict_free(&options);
    if (error < 0) {
        if (stoppedBy(error))
            return stop();
        message(job_.sourcePath + QStringLiteral(": ") + errorText(error));
        return fail(errorText(error));
    }
    input_.reset(context);
    error = avformat_find_stream_info(context, nullptr);
    if (error < 0) {
        if (stoppedBy(error))
            return stop();
        message(job_.sourcePath + QStringLiteral(": could not find codec parameters"));
        if (context->nb_streams == 0)
            return fail(errorText(error));
    }
    streamIndex_ = job_.streamIndex >= 0 ? job_.streamIndex : programsAudioStream(*context);
    if (streamIndex_ < 0 || streamIndex_ >= static_cast<int>(context->nb_streams)
        || context->streams[streamIndex_]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return fail(QStringLiteral("the source has no audio stream"));
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (static_cast<int>(i) != streamIndex_)
            context->streams[i]->discard = AVDISCARD_ALL;
    }
    source_ = context->streams[streamIndex_];
    if (context->start_time != AV_NOPTS_VALUE)
        startOffset_ = av_rescale_q(-context->start_time, AV_TIME_BASE_Q, source_->time_base);
    return true;
}

bool Encode::openDecoder()
{
    const AVCodec* codec = avcodec_find_decoder(source_->codecpar->codec_id);
    if (!codec) {
        message(QStringLiteral("Decoder (codec %1) not found for input stream #0:%2")
                    .arg(QString::fromUtf8(avcodec_get_name(source_->codecpar->codec_id)))
                    .arg(streamIndex_));
        return fail(errorText(AVERROR_DECODER_NOT_FOUND));
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_)
        return fail(errorText(AVERROR(ENOMEM)));
    int error = avcodec_parameters_to_context(decoder_.get(), source_->codecpar);
    if (error < 0)
        return fail(errorText(error));
    // The decoders that drop a priming delay (Opus, gapless MP3) count it in the stream's time.
    decoder_->pkt_timebase = source_->time_base;
    // A source that names no layout gets the usual one for its count, as the program guesses
    // it, so that its channels are mixed down and kept as the program's are.
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && decoder_->ch_layout.nb_channels > 0) {
        AVChannelLayout guessed{};
        av_channel_layout_default(&guessed, decoder_->ch_layout.nb_channels);
        if (guessed.order != AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_uninit(&decoder_->ch_layout);
            decoder_->ch_layout = guessed;
        } else {
            av_channel_layout_uninit(&guessed);
        }
    }
    AVDictionary* options = nullptr;
    // One thread per lane: the lanes are the parallelism, and every log line stays on the
    // lane's thread. Decoded samples do not depend on the count.
    av_dict_set(&options, "threads", "1", 0);
    error = avcodec_open2(decoder_.get(), codec, &options);
    av_dict_free(&options);
    if (error < 0) {
        message(QStringLiteral("Error while opening decoder for input stream #0:%1 : %2")
                    .arg(streamIndex_)
                    .arg(errorText(error)));
        return fail(errorText(error));
    }
    return true;
}

bool Encode::openOutput()
{
    AVFormatContext* context = nullptr;
    int error = avformat_alloc_output_context2(&context, nullptr, "mp3", nullptr);
    if (error < 0 || !context)
        return fail(errorText(error < 0 ? error : AVERROR(ENOMEM)));
    output_.reset(context);
    context->interrupt_callback = {&Encode::interrupted, this};
    error = avio_open2(&context->pb, partialUrl_.constData(), AVIO_FLAG_WRITE, &context->interrupt_callback, nullptr);
    if (error < 0)
        return failWriting(job_.partialPath, error);
    return true;
}

bool Encode::decode(const AVPacket* packet)
{
    // As the program decodes: a packet is sent once, then frames are taken until the decoder
    // wants more; a packet that fails is counted and dropped, and decoding goes on.
    for (bool first = true;; first = false) {
        int error = 0;
        bool got = false;
        if (first) {
            error = avcodec_send_packet(decoder_.get(), packet);
            if (error == AVERROR_EOF)
                error = 0;
        }
        if (error >= 0) {
            error = avcodec_receive_frame(decoder_.get(), decoded_.get());
            if (error == AVERROR(EAGAIN))
                error = 0;
            else if (error >= 0)
                got = true;
        }
        if (got && decoder_->sample_rate <= 0) {
            message(QStringLiteral("Sample rate %1 invalid").arg(decoder_->sample_rate));
            av_frame_unref(decoded_.get());
            got = false;
            error = AVERROR_INVALIDDATA;
        }
        if (error < 0 && error != AVERROR_EOF)
            ++decodeErrors_;
        else if (got)
            ++framesDecoded_;
        if (got && ((decoded_->flags & AV_FRAME_FLAG_CORRUPT) || decoded_->decode_error_flags))
            message(QStringLiteral("%1: corrupt decoded frame in stream %2").arg(job_.sourcePath).arg(streamIndex_));
        if (error < 0) {
            if (error != AVERROR_EOF) {
                lastDecodeError_ = errorText(error);
                message(QStringLiteral("Error while decoding stream #0:%1: %2").arg(streamIndex_).arg(lastDecodeError_));
            }
            return true;
        }
        if (!got)
            return true;
        if (stopRequested())
            return stop();
        if (!filter(decoded_.get(), first ? packet : nullptr))
            return false;
    }
}

bool Encode::filter(AVFrame* frame, const AVPacket* packet)
{
    // The times only steer the progress report: the samples are the same whatever they are.
    // They are the program's: from the frame, else its packet, else where the last frame ended,
    // counted in samples of the source's rate without drifting from frame to frame.
    const AVRational sampleTime{1, frame->sample_rate};
    AVRational frameTime = source_->time_base;
    if (frame->pts == AV_NOPTS_VALUE) {
        if (packet && packet->pts != AV_NOPTS_VALUE) {
            frame->pts = packet->pts;
        } else {
            frame->pts = nextPts_;
            frameTime = sampleTime;
        }
    }
    if (packet && packet->duration && previousPacketPts_ != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE
        && packet->pts - previousPacketPts_ > packet->duration)
        lastRescaleDelta_ = AV_NOPTS_VALUE;
    if (packet)
        previousPacketPts_ = packet->pts;
    frame->pts = av_rescale_delta(frameTime, frame->pts, sampleTime, frame->nb_samples, &lastRescaleDelta_, sampleTime);
    nextPts_ = frame->pts + frame->nb_samples;

    const bool changed = !graph_ || frame->format != graphFormat_ || frame->sample_rate != graphRate_
        || av_channel_layout_compare(&frame->ch_layout, &graphLayout_.value) != 0;
    if (changed) {
        // What the old graph has ready is encoded, and the rest of it dropped, as the program's.
        if (graph_ && !pullFiltered(false))
            return false;
        if (!configureGraph(frame->format, frame->sample_rate, frame->ch_layout))
            return false;
    }
    const int error = av_buffersrc_add_frame_flags(bufferSource_, frame, AV_BUFFERSRC_FLAG_PUSH);
    av_frame_unref(frame);
    if (error < 0) {
        message(QStringLiteral("Error while filtering: ") + errorText(error));
        return fail(errorText(error));
    }
    return pullFiltered(false);
}

bool Encode::configureGraph(int sampleFormat, int sampleRate, const AVChannelLayout& layout)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) {
        message(QStringLiteral("Unknown encoder 'libmp3lame'"));
        return fail(errorText(AVERROR_ENCODER_NOT_FOUND));
    }
    graph_.reset(avfilter_graph_alloc());
    if (!graph_)
        return fail(errorText(AVERROR(ENOMEM)));
    // A resampler runs no faster on several threads, and a pool per row costs its start-up.
    graph_->nb_threads = 1;
    auto failed = [this](int error) {
        message(QStringLiteral("Error reinitializing filters!"));
        return fail(errorText(error));
    };

    std::string sourceArguments = "time_base=1/" + std::to_string(sampleRate) + ":sample_rate="
        + std::to_string(sampleRate) + ":sample_fmt=" + av_get_sample_fmt_name(static_cast<AVSampleFormat>(sampleFormat));
    if (av_channel_layout_check(&layout) && layout.order != AV_CHANNEL_ORDER_UNSPEC)
        sourceArguments += ":channel_layout=" + describe(layout);
    else
        sourceArguments += ":channels=" + std::to_string(layout.nb_channels);
    int error = avfilter_graph_create_filter(&bufferSource_, avfilter_get_by_name("abuffer"), "graph_0_in_0_0",
                                             sourceArguments.c_str(), nullptr, graph_.get());
    if (error < 0)
        return failed(error);

    // The program's chain: what the encoder takes, in the encoder's order, narrowed by -ar and
    // -ac; lavfi puts in the one resampler that converts to it.
    std::string formats;
    std::string rates;
    std::string layouts;
    if (outputChosen_) {
        formats = av_get_sample_fmt_name(static_cast<AVSampleFormat>(outputFormat_));
        rates = std::to_string(outputRate_);
        layouts = describe(outputLayout_.value);
    } else {
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            formats += std::string(formats.empty() ? "" : "|") + av_get_sample_fmt_name(*f);
        if (job_.settings.curSampleRate != EncoderSettings::kAutoValue) {
            rates = std::to_string(job_.settings.curSampleRate);
        } else {
            for (const int* r = codec->supported_samplerates; r && *r; ++r)
                rates += (rates.empty() ? "" : "|") + std::to_string(*r);
        }
        if (job_.settings.curChannel != EncoderSettings::kAutoValue) {
            AVChannelLayout wanted{};
            av_channel_layout_default(&wanted, job_.settings.curChannel);
            layouts = describe(wanted);
            av_channel_layout_uninit(&wanted);
        } else {
            for (const AVChannelLayout* l = codec->ch_layouts; l && l->nb_channels; ++l)
                layouts += (layouts.empty() ? "" : "|") + describe(*l);
        }
    }
    std::string formatArguments;
    if (!formats.empty())
        formatArguments += "sample_fmts=" + formats + ":";
    if (!rates.empty())
        formatArguments += "sample_rates=" + rates + ":";
    if (!layouts.empty())
        formatArguments += "channel_layouts=" + layouts + ":";

    AVFilterContext* passThrough = nullptr;
    AVFilterContext* formatFilter = nullptr;
    error = avfilter_graph_create_filter(&passThrough, avfilter_get_by_name("anull"), "Parsed_anull_0", nullptr,
                                         nullptr, graph_.get());
    if (error < 0)
        return failed(error);
    error = avfilter_graph_create_filter(&formatFilter, avfilter_get_by_name("aformat"), "format_out_0_0",
                                         formatArguments.c_str(), nullptr, graph_.get());
    if (error < 0)
        return failed(error);
    bufferSink_ = avfilter_graph_alloc_filter(graph_.get(), avfilter_get_by_name("abuffersink"), "out_0_0");
    if (!bufferSink_)
        return failed(AVERROR(ENOMEM));
    av_opt_set_int(bufferSink_, "all_channel_counts", 1, AV_OPT_SEARCH_CHILDREN);
    error = avfilter_init_str(bufferSink_, nullptr);
    if (error < 0)
        return failed(error);
    if ((error = avfilter_link(bufferSource_, 0, passThrough, 0)) < 0
        || (error = avfilter_link(passThrough, 0, formatFilter, 0)) < 0
        || (error = avfilter_link(formatFilter, 0, bufferSink_, 0)) < 0)
        return failed(error);
    error = avfilter_graph_config(graph_.get(), nullptr);
    if (error < 0)
        return failed(error);

    graphFormat_ = sampleFormat;
    graphRate_ = sampleRate;
    graphLayout_.set(layout);
    if (!outputChosen_) {
        outputChosen_ = true;
        outputFormat_ = av_buffersink_get_format(bufferSink_);
        outputRate_ = av_buffersink_get_sample_rate(bufferSink_);
        AVChannelLayout chosen{};
        av_buffersink_get_ch_layout(bufferSink_, &chosen);
        outputLayout_.set(chosen);
        av_channel_layout_uninit(&chosen);
    }
    if (!encoder_ && !openEncoder())
        return false;
    // libmp3lame takes whole 1152-sample frames (576 at the lower rates), the last one shorter.
    if (!(encoder_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        av_buffersink_set_frame_size(bufferSink_, static_cast<unsigned>(encoder_->frame_size));
    return true;
}

bool Encode::openEncoder()
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_)
        return fail(errorText(AVERROR(ENOMEM)));
    encoder_->sample_fmt = static_cast<AVSampleFormat>(outputFormat_);
    encoder_->sample_rate = outputRate_;
    av_channel_layout_copy(&encoder_->ch_layout, &outputLayout_.value);
    encoder_->time_base = {1, outputRate_};
    if (job_.settings.isVBR) {
        // -aq N: libmp3lame's VBR at quality N.
        encoder_->flags |= AV_CODEC_FLAG_QSCALE;
        encoder_->global_quality = FF_QP2LAMBDA * static_cast<int>(job_.settings.curQuality);
    } else {
        // The program's vector sets "-b 256000" and then "-ab": the audio bitrate is -ab's.
        encoder_->bit_rate = job_.settings.curBitrate;
    }
    int error = avcodec_open2(encoder_.get(), codec, nullptr);
    if (error < 0) {
        message(QStringLiteral("Error while opening encoder for output stream #0:0 - maybe incorrect parameters "
                               "such as bit_rate, rate, width or height"));
        return fail(errorText(error));
    }

    stream_ = avformat_new_stream(output_.get(), nullptr);
    if (!stream_)
        return fail(errorText(AVERROR(ENOMEM)));
    error = avcodec_parameters_from_context(stream_->codecpar, encoder_.get());
    if (error < 0)
        return fail(errorText(error));
    stream_->time_base = encoder_->time_base;
    // The LAME header names the encoder from this, as in the program's files.
    av_dict_set(&stream_->metadata, "encoder", LIBAVCODEC_IDENT " libmp3lame", 0);
    AVDictionary* options = nullptr;
    // No ID3v2 from the muxer: the run writes the tag into the finished file.
    av_dict_set(&options, "id3v2_version", "0", 0);
    error = avformat_write_header(output_.get(), &options);
    av_dict_free(&options);
    if (error < 0) {
        if (output_->pb->error < 0)
            return failWriting(job_.partialPath, output_->pb->error);
        message(QStringLiteral("Could not write header for output file #0 (incorrect codec parameters ?): ")
                + errorText(error));
        return fail(errorText(error));
    }
    return true;
}

bool Encode::pullFiltered(bool toTheEnd)
{
    for (;;) {
        const int error = toTheEnd ? av_buffersink_get_frame(bufferSink_, filtered_.get())
                                   : av_buffersink_get_frame_flags(bufferSink_, filtered_.get(),
                                                                   AV_BUFFERSINK_FLAG_NO_REQUEST);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return true;
        if (error < 0) {
            message(QStringLiteral("Error while filtering: ") + errorText(error));
            return fail(errorText(error));
        }
        if (filtered_->pts != AV_NOPTS_VALUE)
            filtered_->pts = av_rescale_q(filtered_->pts, av_buffersink_get_time_base(bufferSink_), encoder_->time_base);
        if (job_.loudness)
            job_.loudness->add(*filtered_);
        const bool encoded = encode(filtered_.get());
        av_frame_unref(filtered_.get());
        if (!encoded)
            return false;
        if (stopRequested())
            return stop();
    }
}

bool Encode::encode(AVFrame* frame)
{
    int error = avcodec_send_frame(encoder_.get(), frame);
    if (error < 0) {
        message(QStringLiteral("Error submitting audio frame to the encoder: ") + errorText(error));
        return fail(errorText(error));
    }
    for (;;) {
        error = avcodec_receive_packet(encoder_.get(), encoded_.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return true;
        if (error < 0) {
            message(QStringLiteral("Audio encoding failed: ") + errorText(error));
            return fail(errorText(error));
        }
        // The packets keep what libmp3lame says of them: the last one's padding goes into the
        // LAME header, for gapless players.
        av_packet_rescale_ts(encoded_.get(), encoder_->time_base, stream_->time_base);
        encoded_->stream_index = stream_->index;
        error = av_interleaved_write_frame(output_.get(), encoded_.get());
        if (error < 0)
            return failWriting(QStringLiteral("av_interleaved_write_frame()"), error);
        ++packetsWritten_;
        reportProgress(false);
    }
}

void Encode::reportProgress(bool always)
{
    if (!job_.progress || !stream_)
        return;
    const int64_t end = av_stream_get_end_pts(stream_);
    if (end == AV_NOPTS_VALUE)
        return;
    // The program's "time=": the end of what was muxed, in microseconds.
    const int64_t micro = av_rescale_q(end, stream_->time_base, AV_TIME_BASE_Q);
    const double seconds = std::max<int64_t>(micro, 0) / double(AV_TIME_BASE);
    const long long second = static_cast<long long>(std::floor(seconds));
    if (!always && second == reportedSecond_)
        return;
    reportedSecond_ = second;
    job_.progress(seconds);
}

} // namespace

BuiltinEnding encodeBuiltin(const BuiltinJob& job)
{
    const LibraryLogScope log(job.message);
    return Encode(job).run();
}

} // namespace encoding
