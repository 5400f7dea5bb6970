// Covers: the folder's cover file found, pictures decoded with libavcodec, scaled with libswscale
// and encoded as JPEG, within a limit of pixels that a crafted file cannot pass.
#include "encoding/covers/Covers.h"

#include "encoding/engines/LibraryLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace encoding {

namespace {

// A cover file larger than this is no cover.
constexpr qint64 kMaxCoverFileBytes = 64 * 1024 * 1024;

// Lets a unique_ptr free the scaler on whichever return jpegOf takes.
struct ScalerFreer {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// Goes by the bytes and not by a file name, so a PNG stored as "cover.jpg" is still decoded as
// PNG.
AVCodecID decoderFor(const QByteArray& data)
{
    const QString type = sniffedImageType(data);
    if (type == QLatin1String("image/jpeg"))
        return AV_CODEC_ID_MJPEG;
    if (type == QLatin1String("image/png"))
        return AV_CODEC_ID_PNG;
    return AV_CODEC_ID_NONE;
}

// One text for both causes, since decoded does not tell them apart when a libavcodec call fails.
QString tooLargeOrDamaged()
{
    return QStringLiteral("it is damaged, or larger than %1 megapixels").arg(kMaxCoverPixels / 1'000'000);
}

// The picture decoded, within kMaxCoverPixels; null with the reason in problem.
FramePtr decoded(const QByteArray& data, QString& problem)
{
    const AVCodecID id = decoderFor(data);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) {
        problem = QStringLiteral("it is no JPEG or PNG picture");
        return nullptr;
    }
    CodecPtr decoder(avcodec_alloc_context3(codec));
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    // av_new_packet adds the zeroed padding after the data that libavcodec's decoders may read
    // into; the picture's own bytes could not simply be handed over.
    if (!decoder || !packet || !frame || av_new_packet(packet.get(), static_cast<int>(data.size())) < 0) {
        problem = QStringLiteral("out of memory");
        return nullptr;
    }
    // The decoders refuse a header that claims more, before they allocate the picture.
    decoder->max_pixels = kMaxCoverPixels;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        problem = tooLargeOrDamaged();
        return nullptr;
    }
    std::memcpy(packet->data, data.constData(), static_cast<size_t>(data.size()));
    // The result is kept before the null packet is sent. That packet marks the end of the input,
    // so that a decoder holding its frame back gives it out.
    const bool sent = avcodec_send_packet(decoder.get(), packet.get()) >= 0;
    avcodec_send_packet(decoder.get(), nullptr);
    // The size is checked again on the finished frame. The product is taken in 64 bits, as 50000
    // by 50000 would overflow an int.
    if (!sent || avcodec_receive_frame(decoder.get(), frame.get()) < 0 || frame->width <= 0 || frame->height <= 0
        || static_cast<qint64>(frame->width) * frame->height > kMaxCoverPixels) {
        problem = tooLargeOrDamaged();
        return nullptr;
    }
    return frame;
}

// The frame scaled to width by height and encoded as a baseline JPEG; empty when that fails.
QByteArray jpegOf(const AVFrame& source, int width, int height)
{
    constexpr AVPixelFormat jpegFormat = AV_PIX_FMT_YUVJ420P;
    const std::unique_ptr<SwsContext, ScalerFreer> scaler(
        sws_getContext(source.width, source.height, static_cast<AVPixelFormat>(source.format), width, height, jpegFormat,
                       SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    FramePtr scaled(av_frame_alloc());
    if (!scaler || !scaled)
        return {};
    // av_frame_get_buffer works out the planes from format, width and height, so these have to be
    // set first.
    scaled->format = jpegFormat;
    scaled->width = width;
    scaled->height = height;
    // sws_scale returns the number of rows written; fewer than height would leave part of the
    // picture unfilled.
    if (av_frame_get_buffer(scaled.get(), 0) < 0
        || sws_scale(scaler.get(), source.data, source.linesize, 0, source.height, scaled->data, scaled->linesize) != height)
        return {};

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    CodecPtr encoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    PacketPtr packet(av_packet_alloc());
    if (!encoder || !packet)
        return {};
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = jpegFormat;
    encoder->color_range = AVCOL_RANGE_JPEG;
    // There is only one picture, so the value has no effect on it, but libavcodec wants a time
    // base before the encoder is opened.
    encoder->time_base = {1, 1};
    // A fixed quantiser, good enough that no one sees it on a car's screen or a phone's.
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    // The quantiser is 2, given in libavcodec's lambda units; a lower one means finer detail and a
    // larger file.
    encoder->global_quality = FF_QP2LAMBDA * 2;
    encoder->thread_count = 1;
    scaled->quality = encoder->global_quality;
    scaled->pts = 0;
    // The null frame ends the input, so the packet can be received at once.
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0 || avcodec_send_frame(encoder.get(), scaled.get()) < 0
        || avcodec_send_frame(encoder.get(), nullptr) < 0 || avcodec_receive_packet(encoder.get(), packet.get()) < 0)
        return {};
    // Copies the bytes, which go away with the packet on return.
    return QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
}

} // namespace

// Takes whole numbers from 0 to 10000, with blanks around them allowed: " 500 " gives 500, while
// "", "-5" and "500px" give nullopt. As a longest side, 0 means no scaling in fittedPicture.
std::optional<int> coverSizeFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = !trimmed.isEmpty() && std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isDigit(); });
    // toInt clears ok when the number does not fit an int, so a very long row of digits is refused
    // as well.
    const int size = ok ? trimmed.toInt(&ok) : 0;
    if (!ok || size > 10000)
        return std::nullopt;
    return size;
}

// Every entry is compared without regard to case and the lowest rank wins, whatever order the
// folder lists them in. Empty when no entry matches.
QString folderCoverFile(const QString& folder)
{
    static const std::array<const char*, 4> names{"cover", "folder", "front", "album"};
    static const std::array<const char*, 3> extensions{"jpg", "jpeg", "png"};
    QString best;
    int bestRank = INT_MAX;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Readable | QDir::Hidden | QDir::System)) {
        const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
        // Skips names without a dot and those whose only dot comes first, such as ".jpg", which
        // have no base name.
        if (dot <= 0)
            continue;
        const QString name = entry.left(dot).toLower();
        const QString extension = entry.mid(dot + 1).toLower();
        for (size_t n = 0; n < names.size(); ++n) {
            for (size_t e = 0; e < extensions.size(); ++e) {
                // The name counts before the extension: "cover.png" is 0 * 3 + 2 = 2 and beats
                // "folder.jpg" with 1 * 3 + 0 = 3.
                const int rank = static_cast<int>(n * extensions.size() + e);
                // Between two spellings of one name ("Cover.jpg", "cover.jpg"), the first in byte order.
                if (name == QLatin1String(names[n]) && extension == QLatin1String(extensions[e])
                    && (rank < bestRank || (rank == bestRank && entry < QFileInfo(best).fileName()))) {
                    best = dir.filePath(entry);
                    bestRank = rank;
                }
            }
        }
    }
    return best;
}

// The picture is decoded even when nothing has to be scaled, so damaged or oversized data is
// refused at any maxSide. One that fits comes back as the same bytes, not encoded again; only a
// scaled one becomes a JPEG. problem may be null and is written only on failure.
std::optional<QByteArray> fittedPicture(const QByteArray& data, int maxSide, QString* problem)
{
    routeLibraryLog();
    QString why;
    const FramePtr frame = decoded(data, why);
    if (!frame) {
        if (problem)
            *problem = why;
        return std::nullopt;
    }
    const int longer = std::max(frame->width, frame->height);
    if (maxSide <= 0 || longer <= maxSide)
        return data;
    // For 3000 by 2000 and a maxSide of 500 the scale is 1/6, giving 500 by 333. The lower bound
    // of 1 matters for thin pictures: 10000 by 3 would otherwise round to a height of 0.
    const double scale = static_cast<double>(maxSide) / longer;
    const int width = std::max(1, static_cast<int>(std::lround(frame->width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(frame->height * scale)));
    QByteArray jpeg = jpegOf(*frame, width, height);
    if (jpeg.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("it could not be scaled");
        return std::nullopt;
    }
    return jpeg;
}

// Results are kept by the hash of the source bytes, so equal pictures from different files are
// scaled once. Failures are kept too, with their reason.
Covers::Fitted Covers::fitted(const QByteArray& data)
{
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    {
        std::lock_guard lock(mutex_);
        if (const auto found = fitted_.constFind(digest); found != fitted_.constEnd())
            return *found;
    }
    Fitted result;
    // Done without the lock, so that other threads can use the cache meanwhile. Two threads may
    // scale the same picture at the same time; the later insert then replaces an equal result.
    result.data = fittedPicture(data, maxSide_, &result.problem);
    std::lock_guard lock(mutex_);
    // An album's tracks share a handful of pictures; a run of many albums keeps only the last few.
    if (fitted_.size() >= 16)
        fitted_.clear();
    fitted_.insert(digest, result);
    return result;
}

// The source's own pictures come first, and with any of them the folder is not looked at.
// Otherwise the folder's cover file is used, and the outcome is remembered for the other rows of
// that folder.
RowPictures Covers::forRow(const QString& sourcePath, const QList<SourcePicture>& own)
{
    RowPictures row;
    if (!own.isEmpty()) {
        row.pictures = own;
        // Without a limit the source's pictures are passed on without being decoded.
        if (maxSide_ <= 0)
            return row;
        for (SourcePicture& picture : row.pictures) {
            // One that cannot be decoded stays as the source has it: it is the source's own.
            const Fitted fitted = this->fitted(picture.data);
            // Different bytes mean that the picture was scaled and is now a JPEG; otherwise its
            // own type has to stay.
            if (fitted.data && *fitted.data != picture.data) {
                picture.data = *fitted.data;
                picture.mimeType = QStringLiteral("image/jpeg");
            }
        }
        return row;
    }
    const QString folder = QFileInfo(sourcePath).absolutePath();
    {
        std::lock_guard lock(mutex_);
        // A folder without a usable cover is remembered as an empty optional, so it is not
        // searched again, and its warning is repeated for each row. A cover file added later is
        // not noticed by this object.
        if (const auto found = folders_.constFind(folder); found != folders_.constEnd()) {
            if (*found)
                row.pictures << **found;
            row.warning = folderProblems_.value(folder);
            return row;
        }
    }
    std::optional<SourcePicture> cover;
    QString warning;
    const QString file = folderCoverFile(folder);
    if (!file.isEmpty()) {
        QFile in(file);
        QString problem;
        QByteArray data;
        if (in.size() > kMaxCoverFileBytes)
            problem = QStringLiteral("it is larger than %1 MiB").arg(kMaxCoverFileBytes / (1024 * 1024));
        else if (!in.open(QIODevice::ReadOnly))
            problem = in.errorString();
        else
            data = in.read(kMaxCoverFileBytes + 1);
        std::optional<QByteArray> fitted;
        // With a limit the result goes through the shared cache. Without one, fittedPicture only
        // checks that the file can be decoded and reports the reason directly.
        if (problem.isEmpty())
            fitted = maxSide_ > 0 ? this->fitted(data).data : fittedPicture(data, 0, &problem);
        // The call above kept only the data, so the reason is asked for separately, normally from
        // the cache.
        if (problem.isEmpty() && !fitted && maxSide_ > 0)
            problem = this->fitted(data).problem;
        if (fitted) {
            const bool rescaled = *fitted != data;
            // Type 3 is the front cover. A file that was not scaled keeps the type found in its
            // bytes.
            cover = SourcePicture{3, rescaled ? QStringLiteral("image/jpeg") : sniffedImageType(data), QString(), *fitted};
        } else {
            warning = QStringLiteral("the cover file %1 is left out: %2").arg(file, problem);
        }
    }
    // Both maps are filled under one lock, so a thread that finds the folder also finds its
    // warning.
    std::lock_guard lock(mutex_);
    folders_.insert(folder, cover);
    folderProblems_.insert(folder, warning);
    if (cover)
        row.pictures << *cover;
    row.warning = warning;
    return row;
}

} // namespace encoding
