// MediaInfoLib's report and libavformat's packet times, read in this process as the two tools would read them.
#include "intake/LibraryProbe.h"

#include "encoding/engines/LibraryLog.h"
#include "intake/DurationProbe.h"

#include <QFile>

#include <MediaInfo/MediaInfo.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>

namespace intake {

namespace {

// The library turns a wide path into bytes by the thread's locale; the names are UTF-8 whatever
// the user's locale says (under LANG=C a name with an accent would not be found).
class Utf8Names {
public:
    Utf8Names()
    {
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        previous_ = utf8 ? ::uselocale(utf8) : locale_t(nullptr);
    }
    ~Utf8Names()
    {
        if (previous_)
            ::uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t previous_;
};

// A time as ffprobe prints it ("%f", six decimals) and as packetScanSeconds reads it back.
double printedTime(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", seconds);
    return std::strtod(text, nullptr);
}

} // namespace

QByteArray libraryReport(const QString& path)
{
    // One reader a thread, made once: setting it up costs a tenth of reading a short file.
    thread_local std::unique_ptr<MediaInfoLib::MediaInfo> reader;
    if (!reader) {
        reader = std::make_unique<MediaInfoLib::MediaInfo>();
        // What --Full and --Language=raw ask of it.
        reader->Option(__T("Complete"), __T("1"));
        reader->Option(__T("Language"), __T("raw"));
    }
    const Utf8Names names;
    QByteArray report;
    if (reader->Open(path.toStdWString()) != 0)
        report = QString::fromStdWString(reader->Inform()).toUtf8();
    reader->Close();
    // The program ends what it prints with a newline of its own.
    if (!report.isEmpty())
        report += '\n';
    return report;
}

std::optional<qint64> libraryPacketSeconds(const QString& path, const std::atomic<bool>& giveUp)
{
    encoding::routeLibraryLog();
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return std::nullopt;
    context->interrupt_callback = {[](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
                                   const_cast<std::atomic<bool>*>(&giveUp)};
    // As ffprobe opens a file: every program of a transport stream looked at.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "scan_all_pmts", "1", 0);
    const int opened = avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return std::nullopt;
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(&context, avformat_close_input);
    if (avformat_find_stream_info(context, nullptr) < 0)
        return std::nullopt;
    int audio = -1;
    for (unsigned i = 0; i < context->nb_streams && audio < 0; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio = static_cast<int>(i);
    }
    if (audio < 0)
        return std::nullopt;
    const AVRational base = context->streams[audio]->time_base;
    PacketSpan span;
    const std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    if (!packet)
        return std::nullopt;
    while (!giveUp && av_read_frame(context, packet.get()) >= 0) {
        if (packet->stream_index == audio && packet->pts != AV_NOPTS_VALUE) {
            span.add(printedTime(static_cast<double>(packet->pts) * av_q2d(base)),
                     printedTime(static_cast<double>(packet->duration) * av_q2d(base)));
        }
        av_packet_unref(packet.get());
    }
    if (giveUp)
        return std::nullopt;
    return span.seconds();
}

} // namespace intake
