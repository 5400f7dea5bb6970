// FFmpeg's libraries' log lines, sent to the code at work on the thread that logs them, and a
// source opened with libavformat, which logs as it opens.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace encoding {

// From the first call on, the libraries' log lines go to the LibraryLogScope of the thread that
// logs them, and those logged elsewhere (a source's streams or tags read before its row's
// encode) are dropped rather than printed on standard error. Any thread, any number of times.
void routeLibraryLog();

// Sends the calling thread's log lines, warnings and worse, to sink for its life, one line at a
// time and worded as the ffmpeg program prints them ("[flac @ 0x…] invalid residual"). Each
// encode has one, as the libraries give each encode one thread: none logs from a thread of its own.
class LibraryLogScope {
public:
    explicit LibraryLogScope(std::function<void(const QString&)> sink);
    ~LibraryLogScope();
    LibraryLogScope(const LibraryLogScope&) = delete;
    LibraryLogScope& operator=(const LibraryLogScope&) = delete;

    // A piece of a line as the libraries format it; each whole line goes to the sink.
    void take(const char* text);
    // What av_log_format_line2 keeps between the pieces of this thread's lines.
    int& printPrefix() { return printPrefix_; }

private:
    void send(const QByteArray& line);

    std::function<void(const QString&)> sink_;
    QByteArray pending_;
    int printPrefix_ = 1;
    LibraryLogScope* previous_ = nullptr;
};

struct InputCloser {
    void operator()(AVFormatContext* context) const;
};
using OpenedInput = std::unique_ptr<AVFormatContext, InputCloser>;

// The libraries' objects each reader and encoder allocates, freed with them.
struct CodecFreer {
    void operator()(AVCodecContext* context) const;
};
struct FrameFreer {
    void operator()(AVFrame* frame) const;
};
struct PacketFreer {
    void operator()(AVPacket* packet) const;
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// path opened with libavformat for reading, its log routed first; null when it cannot be opened.
OpenedInput openInput(const QString& path, AVDictionary** options = nullptr);

} // namespace encoding
