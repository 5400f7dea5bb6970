// One log callback for the whole process, and the line of each thread's scope it feeds.
#include "encoding/engines/LibraryLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QFile>

#include <cstdarg>
#include <mutex>

namespace encoding {

namespace {

thread_local LibraryLogScope* currentScope = nullptr;

// A line that never ends is still handed on, in pieces of this many bytes.
constexpr qsizetype kMaxPendingLog = 4096;

void routeLog(void* context, int level, const char* format, va_list arguments)
{
    LibraryLogScope* scope = currentScope;
    // The program shows warnings and worse by default; what it shows is what the rows read.
    if (!scope || level > AV_LOG_WARNING)
        return;
    char text[1024];
    va_list copy;
    va_copy(copy, arguments);
    av_log_format_line2(context, level, format, copy, text, sizeof text, &scope->printPrefix());
    va_end(copy);
    scope->take(text);
}

} // namespace

void routeLibraryLog()
{
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(routeLog); });
}

LibraryLogScope::LibraryLogScope(std::function<void(const QString&)> sink) : sink_(std::move(sink))
{
    routeLibraryLog();
    previous_ = currentScope;
    currentScope = this;
}

LibraryLogScope::~LibraryLogScope()
{
    send(pending_);
    currentScope = previous_;
}

void LibraryLogScope::take(const char* text)
{
    pending_ += text;
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
        send(pending_.left(end));
        pending_.remove(0, end + 1);
    }
    if (pending_.size() > kMaxPendingLog) {
        send(pending_);
        pending_.clear();
    }
}

void LibraryLogScope::send(const QByteArray& line)
{
    if (sink_ && !line.trimmed().isEmpty())
        sink_(QString::fromUtf8(line));
}

void CodecFreer::operator()(AVCodecContext* context) const
{
    avcodec_free_context(&context);
}

void FrameFreer::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void PacketFreer::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void InputCloser::operator()(AVFormatContext* context) const
{
    avformat_close_input(&context);
}

OpenedInput openInput(const QString& path, AVDictionary** options)
{
    routeLibraryLog();
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, options) < 0)
        return nullptr;
    return OpenedInput(context);
}

} // namespace encoding
