// MediaInfoLib's report and libavformat's packet times, read in this process as the two tools would read them.
#include "intake/LibraryProbe.h"

#include "encoding/engines/BuiltinEncoder.h"
#include "intake/DurationProbe.h"

#include <QFile>

#include <MediaInfo/MediaInfo.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <mutex>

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

struct LibraryReader::Helper {
    std::mutex mutex;
    std::condition_variable changed;
    Read read;
    bool busy = false;
    bool quit = false;
    std::atomic<bool> giveUp{false};
};

LibraryReader::~LibraryReader()
{
    if (!helper_)
        return;
    {
        std::lock_guard lock(helper_->mutex);
        helper_->quit = true;
    }
    helper_->changed.notify_all();
    thread_.join();
}

void LibraryReader::leave()
{
    {
        std::lock_guard lock(helper_->mutex);
        helper_->quit = true;
    }
    helper_->giveUp = true;
    thread_.detach();
    helper_.reset();
}

LibraryReader::Outcome LibraryReader::run(Read read, std::chrono::milliseconds timeout, const std::atomic<bool>* stop)
{
    if (!helper_) {
        helper_ = std::make_shared<Helper>();
        thread_ = std::thread([helper = helper_] {
            std::unique_lock lock(helper->mutex);
            for (;;) {
                helper->changed.wait(lock, [&] { return helper->busy || helper->quit; });
                if (!helper->busy)
                    return;
                Read work = std::move(helper->read);
                lock.unlock();
                work(helper->giveUp);
                lock.lock();
                helper->busy = false;
                helper->changed.notify_all();
                if (helper->quit)
                    return;
            }
        });
    }
    {
        std::lock_guard lock(helper_->mutex);
        helper_->read = std::move(read);
        helper_->busy = true;
    }
    helper_->changed.notify_all();

    // Woken this often to look at the stop flag, which nothing else can signal.
    constexpr std::chrono::milliseconds kStopCheck{50};
    const auto deadline = timeout.count() > 0 ? std::chrono::steady_clock::now() + timeout
                                              : std::chrono::steady_clock::time_point::max();
    std::unique_lock lock(helper_->mutex);
    while (helper_->busy) {
        const auto now = std::chrono::steady_clock::now();
        const bool stopped = stop && stop->load();
        if (stopped || now >= deadline) {
            lock.unlock();
            leave();
            return stopped ? Outcome::Stopped : Outcome::TimedOut;
        }
        const auto wakeAt = stop ? std::min(deadline, now + kStopCheck) : deadline;
        if (wakeAt == std::chrono::steady_clock::time_point::max())
            helper_->changed.wait(lock);
        else
            helper_->changed.wait_until(lock, wakeAt);
    }
    return Outcome::Done;
}

} // namespace intake
