// The tags and cover a source carries, read with ffprobe on the worker, turned into encoder arguments.
#include "encoding/MetadataArguments.h"

#include "app/LarkwaveAppDelegate.h"
#include "encoding/ConversionLanes.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace encoding {

namespace {

Tags tagsOf(const QJsonObject& object)
{
    Tags tags;
    const QJsonObject json = object.value(QLatin1String("tags")).toObject();
    for (auto it = json.begin(); it != json.end(); ++it)
        tags.append({it.key(), it.value().toVariant().toString()});
    return tags;
}

// Keys a container or an encoder keeps for itself: written into an MP3 they become TXXX frames
// that mean nothing there. A source's iTunes gapless and loudness notes describe the old encoding.
const QSet<QString>& containerKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("major_brand"),   QStringLiteral("minor_version"),    QStringLiteral("compatible_brands"),
        QStringLiteral("encoder"),       QStringLiteral("encoder_options"),  QStringLiteral("creation_time"),
        QStringLiteral("handler_name"),  QStringLiteral("vendor_id"),        QStringLiteral("language"),
        QStringLiteral("duration"),      QStringLiteral("itunsmpb"),         QStringLiteral("itunnorm"),
        QStringLiteral("gapless_playback"), QStringLiteral("media_type"),   QStringLiteral("hd_video"),
        QStringLiteral("metadata_block_picture"), QStringLiteral("waveformatextensible_channel_mask"),
    };
    return keys;
}

// Names under which sources store a tag, and the encoder's name for it.
QString usualName(const QString& lowered)
{
    static const QList<QPair<QString, QString>> names{
        {QStringLiteral("title"), QStringLiteral("title")},
        {QStringLiteral("artist"), QStringLiteral("artist")},
        {QStringLiteral("album"), QStringLiteral("album")},
        {QStringLiteral("album_artist"), QStringLiteral("album_artist")},
        {QStringLiteral("albumartist"), QStringLiteral("album_artist")},
        {QStringLiteral("album artist"), QStringLiteral("album_artist")},
        {QStringLiteral("genre"), QStringLiteral("genre")},
        {QStringLiteral("date"), QStringLiteral("date")},
        {QStringLiteral("year"), QStringLiteral("date")},
        {QStringLiteral("composer"), QStringLiteral("composer")},
        {QStringLiteral("performer"), QStringLiteral("performer")},
        {QStringLiteral("publisher"), QStringLiteral("publisher")},
        {QStringLiteral("copyright"), QStringLiteral("copyright")},
        {QStringLiteral("encoded_by"), QStringLiteral("encoded_by")},
        {QStringLiteral("comment"), QStringLiteral("comment")},
    };
    for (const auto& [source, name] : names) {
        if (lowered == source)
            return name;
    }
    return {};
}

QString withTotal(const QString& number, const QString& total)
{
    if (number.contains(QLatin1Char('/')) || total.trimmed().isEmpty())
        return number;
    return number.trimmed() + QLatin1Char('/') + total.trimmed();
}

const SourceStream* encodedAudio(const SourceDescription& source)
{
    const SourceStream* chosen = nullptr;
    for (const SourceStream& stream : source.streams) {
        if (stream.codecType == QLatin1String("audio") && (!chosen || stream.channels > chosen->channels))
            chosen = &stream;
    }
    return chosen;
}

const SourceStream* cover(const SourceDescription& source)
{
    const SourceStream* first = nullptr;
    for (const SourceStream& stream : source.streams) {
        if (stream.codecType != QLatin1String("video") || !stream.attachedPicture)
            continue;
        if (!first)
            first = &stream;
        for (const auto& [key, value] : stream.tags) {
            if (key.compare(QLatin1String("comment"), Qt::CaseInsensitive) == 0 && value == QLatin1String("Cover (front)"))
                return &stream;
        }
    }
    return first;
}

QString tag(const Tags& tags, const QString& key)
{
    for (const auto& [name, value] : tags) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

std::optional<SourceDescription> parseSourceDescription(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (!root.contains(QLatin1String("streams")))
        return std::nullopt;
    SourceDescription source;
    source.formatTags = tagsOf(root.value(QLatin1String("format")).toObject());
    for (const QJsonValue& value : root.value(QLatin1String("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        SourceStream described;
        described.index = stream.value(QLatin1String("index")).toInt();
        described.codecType = stream.value(QLatin1String("codec_type")).toString();
        described.codecName = stream.value(QLatin1String("codec_name")).toString();
        described.attachedPicture
            = stream.value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic")).toInt() == 1;
        described.channels = stream.value(QLatin1String("channels")).toInt();
        described.tags = tagsOf(stream);
        source.streams.append(described);
    }
    return source;
}

Tags mp3Tags(const Tags& tags)
{
    QString trackTotal;
    QString discTotal;
    for (const auto& [key, value] : tags) {
        const QString lowered = key.toLower();
        if (lowered == QLatin1String("tracktotal") || lowered == QLatin1String("totaltracks"))
            trackTotal = value;
        else if (lowered == QLatin1String("disctotal") || lowered == QLatin1String("totaldiscs"))
            discTotal = value;
    }

    Tags out;
    QSet<QString> written;
    for (const auto& [key, value] : tags) {
        const QString lowered = key.toLower();
        // A key holding "=" could not be told apart from its value on the encoder's command line.
        if (key.isEmpty() || key.contains(QLatin1Char('=')) || containerKeys().contains(lowered))
            continue;
        QString name;
        QString text = value;
        if (lowered == QLatin1String("track") || lowered == QLatin1String("tracknumber")) {
            name = QStringLiteral("track");
            text = withTotal(value, trackTotal);
        } else if (lowered == QLatin1String("disc") || lowered == QLatin1String("discnumber")) {
            name = QStringLiteral("disc");
            text = withTotal(value, discTotal);
        } else if (lowered == QLatin1String("tracktotal") || lowered == QLatin1String("totaltracks")
                   || lowered == QLatin1String("disctotal") || lowered == QLatin1String("totaldiscs")) {
            continue;
        } else {
            name = usualName(lowered);
            if (name.isEmpty())
                name = key;
        }
        // The first of two spellings wins (ALBUMARTIST and "album artist" in one file).
        if (written.contains(name.toLower()))
            continue;
        written.insert(name.toLower());
        out.append({name, text});
    }
    return out;
}

QStringList metadataArguments(const std::optional<SourceDescription>& source, int id3v2Version)
{
    QStringList arguments;
    if (source) {
        if (const SourceStream* audio = encodedAudio(*source)) {
            // Mapping streams by hand keeps a film's pictures out; ffmpeg would otherwise take the
            // first picture stream and encode it afresh as PNG.
            arguments << QStringLiteral("-map") << QStringLiteral("0:%1").arg(audio->index);
            if (const SourceStream* picture = cover(*source)) {
                QString type = tag(picture->tags, QStringLiteral("comment"));
                // A cover stored without a type (MP4's) is the front cover.
                if (type.isEmpty())
                    type = QStringLiteral("Cover (front)");
                // The picture formats an ID3 APIC frame names; anything else could not be muxed.
                static const QSet<QString> storable{QStringLiteral("mjpeg"), QStringLiteral("png"), QStringLiteral("gif"),
                                                    QStringLiteral("bmp"), QStringLiteral("tiff"), QStringLiteral("webp")};
                const bool copied = storable.contains(picture->codecName);
                arguments << QStringLiteral("-map") << QStringLiteral("0:%1").arg(picture->index) << QStringLiteral("-c:v")
                          << (copied ? QStringLiteral("copy") : QStringLiteral("png"))
                          << QStringLiteral("-metadata:s:v:0") << QStringLiteral("comment=") + type;
            }
            // Ogg and Opus keep their tags on the audio stream, other formats in the container.
            Tags tags = mp3Tags(source->formatTags);
            if (tags.isEmpty())
                tags = mp3Tags(audio->tags);
            arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1");
            for (const auto& [key, value] : tags)
                arguments << QStringLiteral("-metadata") << key + QLatin1Char('=') + value;
        }
    }
    arguments << QStringLiteral("-id3v2_version") << QString::number(id3v2Version == 3 ? 3 : 4);
    return arguments;
}

QByteArray describe(const QString& ffprobe, const QString& path)
{
    // Within the probes' time limit: a source that blocks is encoded without its tags, not waited for.
    const platform::UserDefaults store;
    const std::chrono::milliseconds timeout
        = intake::probeTimeoutFromSetting(store.stringForKey(LarkwaveAppDelegate::kProbeTimeoutKey));
    platform::ToolOutput report = platform::runToEnd(ffprobe, describeArguments(path), {timeout});
    return report.succeeded ? std::move(report.output) : QByteArray();
}

SourceDescriptions::~SourceDescriptions()
{
    std::lock_guard lock(mutex_);
    for (auto& [path, fetch] : ahead_)
        fetch.report.wait();
}

SourceDescriptions::Stamp SourceDescriptions::stampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

QByteArray SourceDescriptions::take(const QString& ffprobe, const QString& path)
{
    std::optional<Fetch> fetched;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = ahead_.find(path); found != ahead_.end()) {
            fetched = found->second;
            ahead_.erase(found);
        }
    }
    // Tags edited since the file was added are the ones the user wants.
    if (fetched && fetched->stamp == stampOf(path))
        return fetched->report.get();
    return describe(ffprobe, path);
}

void SourceDescriptions::fetchAhead(const QString& ffprobe, const QString& path, qsizetype limit)
{
    const Stamp stamp = stampOf(path);
    std::lock_guard lock(mutex_);
    if (ahead_.count(path) != 0 || (limit != kUnlimited && static_cast<qsizetype>(ahead_.size()) >= limit))
        return;
    ahead_.emplace(path, Fetch{std::async(std::launch::async, [ffprobe, path] { return describe(ffprobe, path); }).share(),
                               stamp});
}

void SourceDescriptions::retain(const std::function<bool(const QString& path)>& wanted)
{
    std::lock_guard lock(mutex_);
    for (auto it = ahead_.begin(); it != ahead_.end();) {
        // One still under way is left to end; it is dropped on a later call.
        const bool ready = it->second.report.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        it = ready && !wanted(it->first) ? ahead_.erase(it) : std::next(it);
    }
}

QStringList describeArguments(const QString& path)
{
    return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
            QStringLiteral("-of"), QStringLiteral("json"), QStringLiteral("-i"), path};
}

int id3v2VersionFromSetting(const std::optional<QString>& stored)
{
    return stored && stored->trimmed() == QLatin1String("3") ? 3 : 4;
}

} // namespace encoding

int LarkwaveAppDelegate::id3v2Version() const
{
    if (id3v2VersionOverride)
        return *id3v2VersionOverride == 3 ? 3 : 4;
    // Read through a store of its own: this runs on the worker, while the UI thread may be
    // writing the preferences through the controller's.
    const platform::UserDefaults store;
    return encoding::id3v2VersionFromSetting(store.stringForKey(kID3v2VersionKey));
}

void LarkwaveAppDelegate::prefetchDescription(const QString& sourcePath)
{
    // Only as many as a run starts at once on this machine, twice over, so a long list costs no
    // memory and no processes it does not need yet; the rest are fetched during the run.
    const QString ffprobe = ffprobeBin();
    if (!QFileInfo(ffprobe).isExecutable())
        return;
    descriptions_->fetchAhead(ffprobe, sourcePath, 2 * static_cast<qsizetype>(encoding::processorCount()));
}

void LarkwaveAppDelegate::forgetRemovedDescriptions()
{
    descriptions_->retain([this](const QString& path) { return isFileinList(path); });
}

QStringList LarkwaveAppDelegate::MetadataArguments(const QString& sourcePath) const
{
    const QString ffprobe = ffprobeBin();
    const QByteArray described = descriptions_->take(ffprobe, sourcePath);
    return encoding::metadataArguments(encoding::parseSourceDescription(described), id3v2Version());
}
