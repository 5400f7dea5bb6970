// Digests of a source and of the settings: FLAC's own MD5 or the packets through libavformat, and the tags and settings written out in one fixed order.
#include "encoding/mirror/SourceDigests.h"

#include "encoding/engines/LibraryLog.h"
#include "encoding/engines/FFmpegArguments.h"
#include "encoding/tags/Mp3Tag.h"
#include "encoding/engines/SourceStreams.h"
#include "platform/LibraryReader.h"

#include <QCryptographicHash>
#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <memory>

#include <sys/stat.h>

namespace encoding {

namespace {

constexpr auto kHash = QCryptographicHash::Blake2b_256;

// STREAMINFO: 34 bytes, the MD5 of the samples in its last 16.
constexpr int kStreamInfoSize = 34;
constexpr int kStreamInfoMd5 = 18;

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Each part with its length before it, so that no two different lists of parts read alike.
class Digest {
public:
    Digest& add(const QByteArray& part)
    {
        const quint64 length = static_cast<quint64>(part.size());
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
        hash_.addData(part);
        return *this;
    }
    Digest& add(const QString& part) { return add(part.toUtf8()); }
    Digest& add(qint64 n) { return add(QByteArray::number(n)); }
    QString hex() const { return QString::fromLatin1(hash_.result().toHex()); }

private:
    QCryptographicHash hash_{kHash};
};

} // namespace

std::optional<FileFacts> fileFacts(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileFacts{static_cast<qint64>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

QString audioDigest(const QString& path, const std::function<bool()>& stopRequested)
{
    // Read on a reader's thread, the read is given up once the reader has left it behind: a
    // walk over a whole file is not left to run on for nothing.
    const std::atomic<bool>* leftBehind = platform::LibraryReader::giveUpHere();
    const std::function<bool()> stop = [&] { return (leftBehind && leftBehind->load()) || (stopRequested && stopRequested()); };
    routeLibraryLog();
    AVFormatContext* opening = avformat_alloc_context();
    if (!opening)
        return {};
    // Asked before each read from the file, so that a stop is seen within one buffer.
    opening->interrupt_callback = {[](void* asked) { return (*static_cast<const std::function<bool()>*>(asked))() ? 1 : 0; },
                                   const_cast<std::function<bool()>*>(&stop)};
    // On failure the context is freed by the call.
    if (avformat_open_input(&opening, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return {};
    const OpenedInput input(opening);
    AVFormatContext* context = input.get();
    // A format taken from the name alone (any bytes under a name ending in .flac) is no audio.
    if (context->probe_score < AVPROBE_SCORE_RETRY)
        return {};
    QList<AudioStream> audio;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio.append({static_cast<int>(i), stream->codecpar->ch_layout.nb_channels, stream->codecpar->sample_rate,
                          (stream->disposition & AV_DISPOSITION_DEFAULT) != 0});
    }
    const std::optional<AudioStream> chosen = encodedStream(audio);
    if (!chosen)
        return {};
    const AVCodecParameters* codec = context->streams[chosen->index]->codecpar;
    if (codec->codec_id == AV_CODEC_ID_FLAC && codec->extradata_size >= kStreamInfoSize) {
        const QByteArray md5(reinterpret_cast<const char*>(codec->extradata) + kStreamInfoMd5, 16);
        // An encoder that did not compute it leaves it zero.
        if (md5.count('\0') != md5.size())
            return QStringLiteral("flac-md5:") + QString::fromLatin1(md5.toHex());
    }
    QCryptographicHash hash(kHash);
    const PacketPtr packet(av_packet_alloc());
    if (!packet)
        return {};
    // One packet at a time: what is held is the largest packet, whatever the file's length.
    for (;;) {
        if (stop())
            return {};
        const int result = av_read_frame(context, packet.get());
        if (result == AVERROR_EOF)
            break;
        if (result < 0)
            return {};
        if (packet->stream_index == chosen->index)
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(packet->data), packet->size));
        av_packet_unref(packet.get());
    }
    // A demuxer may take a read that failed, or was interrupted, for the end of the file: the
    // digest of part of the audio would be a wrong one.
    if (stop() || (context->pb && context->pb->error < 0))
        return {};
    return QStringLiteral("packets:") + QString::fromLatin1(hash.result().toHex());
}

QString tagDigest(const SourceTags& tags)
{
    Digest digest;
    const QMap<QString, QStringList> properties = mp3Properties(withTotalsFolded(tags.properties));
    digest.add(qint64(properties.size()));
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        digest.add(it.key()).add(qint64(it.value().size()));
        for (const QString& value : it.value())
            digest.add(value);
    }
    digest.add(qint64(tags.pictures.size()));
    for (const SourcePicture& picture : tags.pictures)
        digest.add(qint64(picture.type)).add(picture.mimeType).add(picture.description).add(picture.data);
    return digest.hex();
}

QString audioSettingsDigest(const EncoderSettings& settings)
{
    Digest digest;
    // Only what the encoder is given: in VBR mode the bitrate kept for CBR does not count.
    if (settings.isVBR)
        digest.add(EncoderSettings::kVBR).add(qint64(static_cast<int>(settings.curQuality)));
    else
        digest.add(EncoderSettings::kCBR).add(QString::number(settings.curBitrate));
    digest.add(EncoderSettings::numberTitle(settings.curChannel)).add(EncoderSettings::numberTitle(settings.curSampleRate));
    return digest.hex();
}

QString tagSettingsDigest(const TagSettings& settings)
{
    return Digest()
        .add(qint64(settings.id3v2Version == 3 ? 3 : 4))
        .add(replayGainModeText(settings.replayGain))
        .add(qint64(std::max(settings.coverMaxSize, 0)))
        .hex();
}

} // namespace encoding
