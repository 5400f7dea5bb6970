// Reading a source's tags and pictures with TagLib, and with libavformat where TagLib cannot.
#include "encoding/tags/SourceTags.h"

#include "encoding/engines/LibraryLog.h"
#include "encoding/tags/AsfHeader.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/tfilestream.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace encoding {

namespace {

QString qt(const TagLib::String& text)
{
    return QString::fromStdWString(text.toWString());
}

TagLib::String tl(const QString& text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

QByteArray bytes(const TagLib::ByteVector& data)
{
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

QMap<QString, QStringList> propertiesOf(const TagLib::PropertyMap& map)
{
    QMap<QString, QStringList> properties;
    for (const auto& [key, values] : map) {
        QStringList list;
        for (const TagLib::String& value : values)
            list << qt(value);
        if (!key.isEmpty() && !list.isEmpty())
            properties[qt(key).toUpper()] += list;
    }
    return properties;
}

// Keys missing from into are taken from from; a key both hold keeps into's values.
void addMissing(QMap<QString, QStringList>& into, const QMap<QString, QStringList>& from)
{
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (!into.contains(it.key()))
            into.insert(it.key(), it.value());
    }
}

void addId3Pictures(QList<SourcePicture>& pictures, TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture || picture->picture().isEmpty())
            continue;
        pictures.append({static_cast<int>(picture->type()), qt(picture->mimeType()), qt(picture->description()),
                         bytes(picture->picture())});
    }
}

void addFlacPictures(QList<SourcePicture>& pictures, const TagLib::List<TagLib::FLAC::Picture*>& list)
{
    for (const TagLib::FLAC::Picture* picture : list) {
        if (picture->data().isEmpty())
            continue;
        pictures.append({static_cast<int>(picture->type()), qt(picture->mimeType()), qt(picture->description()),
                         bytes(picture->data())});
    }
}

// APE tags keep a picture under "Cover Art (<type>)" as its file name, a zero byte and its bytes.
const std::array<const char*, 21>& apePictureTypes()
{
    static const std::array<const char*, 21> types{
        "OTHER", "ICON", "OTHER ICON", "FRONT", "BACK", "LEAFLET", "MEDIA", "LEAD ARTIST", "ARTIST", "CONDUCTOR",
        "BAND", "COMPOSER", "LYRICIST", "RECORDING LOCATION", "DURING RECORDING", "DURING PERFORMANCE",
        "VIDEO CAPTURE", "FISH", "ILLUSTRATION", "BAND LOGOTYPE", "PUBLISHER LOGOTYPE"};
    return types;
}

void addApePictures(QList<SourcePicture>& pictures, TagLib::APE::Tag* tag)
{
    if (!tag)
        return;
    const QString prefix = QStringLiteral("COVER ART (");
    for (const auto& [key, item] : tag->itemListMap()) {
        const QString name = qt(key).toUpper();
        if (!name.startsWith(prefix) || !name.endsWith(QLatin1Char(')')) || item.type() != TagLib::APE::Item::Binary)
            continue;
        const QString kind = name.mid(prefix.size()).chopped(1);
        int type = 0;
        for (size_t i = 0; i < apePictureTypes().size(); ++i) {
            if (kind == QLatin1String(apePictureTypes()[i]))
                type = static_cast<int>(i);
        }
        const QByteArray value = bytes(item.binaryData());
        const qsizetype zero = value.indexOf('\0');
        const QByteArray data = zero < 0 ? value : value.mid(zero + 1);
        if (data.isEmpty())
            continue;
        // The file name the picture had says nothing a player shows; it is not a description.
        pictures.append({type, sniffedImageType(data), QString(), data});
    }
}

void addMp4Pictures(QList<SourcePicture>& pictures, TagLib::MP4::Tag* tag)
{
    if (!tag || !tag->contains("covr"))
        return;
    // MP4 keeps no picture type: its covers are front covers.
    for (const TagLib::MP4::CoverArt& cover : tag->item("covr").toCoverArtList()) {
        const QByteArray data = bytes(cover.data());
        if (data.isEmpty())
            continue;
        QString mime;
        switch (cover.format()) {
        case TagLib::MP4::CoverArt::JPEG: mime = QStringLiteral("image/jpeg"); break;
        case TagLib::MP4::CoverArt::PNG: mime = QStringLiteral("image/png"); break;
        case TagLib::MP4::CoverArt::BMP: mime = QStringLiteral("image/bmp"); break;
        case TagLib::MP4::CoverArt::GIF: mime = QStringLiteral("image/gif"); break;
        default: mime = sniffedImageType(data); break;
        }
        pictures.append({3, mime, QString(), data});
    }
}

void addAsfPictures(QList<SourcePicture>& pictures, TagLib::ASF::Tag* tag)
{
    if (!tag)
        return;
    for (const TagLib::ASF::Attribute& attribute : tag->attribute("WM/Picture")) {
        const TagLib::ASF::Picture picture = attribute.toPicture();
        if (!picture.isValid() || picture.picture().isEmpty())
            continue;
        pictures.append({static_cast<int>(picture.type()), qt(picture.mimeType()), qt(picture.description()),
                         bytes(picture.picture())});
    }
}

// RIFF INFO fields by the names ffmpeg and other writers use; TagLib's own reading of them keeps
// only a track's number, not its total.
QMap<QString, QStringList> infoProperties(TagLib::RIFF::Info::Tag* tag)
{
    static const QMap<QString, QString> names{
        {QStringLiteral("INAM"), QStringLiteral("TITLE")},     {QStringLiteral("IART"), QStringLiteral("ARTIST")},
        {QStringLiteral("IPRD"), QStringLiteral("ALBUM")},     {QStringLiteral("ICMT"), QStringLiteral("COMMENT")},
        {QStringLiteral("ICRD"), QStringLiteral("DATE")},      {QStringLiteral("IGNR"), QStringLiteral("GENRE")},
        {QStringLiteral("ITRK"), QStringLiteral("TRACKNUMBER")}, {QStringLiteral("IPRT"), QStringLiteral("TRACKNUMBER")},
        {QStringLiteral("ICOP"), QStringLiteral("COPYRIGHT")}, {QStringLiteral("ISFT"), QStringLiteral("ENCODING")},
        {QStringLiteral("IENG"), QStringLiteral("ENGINEER")},  {QStringLiteral("ILNG"), QStringLiteral("LANGUAGE")},
        {QStringLiteral("IMUS"), QStringLiteral("COMPOSER")},  {QStringLiteral("IWRI"), QStringLiteral("LYRICIST")},
        {QStringLiteral("ISRF"), QStringLiteral("MEDIA")},     {QStringLiteral("ILBL"), QStringLiteral("LABEL")},
    };
    QMap<QString, QStringList> properties;
    if (!tag)
        return properties;
    for (const auto& [id, value] : tag->fieldListMap()) {
        const QString key = QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()));
        const QString text = qt(value).trimmed();
        const QString name = names.value(key);
        if (!name.isEmpty() && !text.isEmpty() && !properties.contains(name))
            properties.insert(name, {text});
    }
    return properties;
}

// The names Picard gives the tags it keeps as iTunes freeform atoms and WMA attributes, as TagLib
// names them elsewhere, for those TagLib leaves unnamed.
QString picardName(const QString& name)
{
    static const QMap<QString, QString> names{
        {QStringLiteral("musicbrainz disc id"), QStringLiteral("MUSICBRAINZ_DISCID")},
        {QStringLiteral("musicbrainz original album id"), QStringLiteral("MUSICBRAINZ_ORIGINALALBUMID")},
        {QStringLiteral("musicbrainz original artist id"), QStringLiteral("MUSICBRAINZ_ORIGINALARTISTID")},
        {QStringLiteral("musicbrainz trm id"), QStringLiteral("MUSICBRAINZ_TRMID")},
        {QStringLiteral("musicip puid"), QStringLiteral("MUSICIP_PUID")},
        {QStringLiteral("acoustid id"), QStringLiteral("ACOUSTID_ID")},
        {QStringLiteral("acoustid fingerprint"), QStringLiteral("ACOUSTID_FINGERPRINT")},
        {QStringLiteral("initialkey"), QStringLiteral("INITIALKEY")},
        {QStringLiteral("website"), QStringLiteral("ARTISTWEBPAGE")},
        // WMA's own names.
        {QStringLiteral("wm/authorurl"), QStringLiteral("ARTISTWEBPAGE")},
        {QStringLiteral("wm/composersortorder"), QStringLiteral("COMPOSERSORT")},
        {QStringLiteral("wm/initialkey"), QStringLiteral("INITIALKEY")},
        {QStringLiteral("wm/originalalbumtitle"), QStringLiteral("ORIGINALALBUM")},
        {QStringLiteral("wm/originalartist"), QStringLiteral("ORIGINALARTIST")},
        {QStringLiteral("wm/originalfilename"), QStringLiteral("ORIGINALFILENAME")},
        {QStringLiteral("wm/originalreleasetime"), QStringLiteral("ORIGINALDATE")},
        {QStringLiteral("wm/originalreleaseyear"), QStringLiteral("ORIGINALYEAR")},
        {QStringLiteral("wm/iscompilation"), QStringLiteral("COMPILATION")},
        {QStringLiteral("wm/encodingsettings"), QStringLiteral("ENCODERSETTINGS")},
    };
    const QString lower = name.toLower();
    if (const QString known = names.value(lower); !known.isEmpty())
        return known;
    // "WM/DJMixer" is DJMIXER, "MusicBrainz/Album Id" as Picard's freeform "MusicBrainz Album Id".
    if (lower.startsWith(QLatin1String("wm/")))
        return name.mid(3).toUpper();
    return name.toUpper();
}

// iTunes freeform atoms ("----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN", "…:originalyear") and the
// atoms TagLib does not name, which its property map leaves out: Picard keeps ReplayGain, the
// original year and its other tags there. TagLib's own names win.
void addMp4Unsupported(QMap<QString, QStringList>& properties, TagLib::MP4::Tag* tag, const TagLib::StringList& unsupported)
{
    if (!tag)
        return;
    for (const TagLib::String& key : unsupported) {
        const QString atom = qt(key);
        QString name;
        if (atom.startsWith(QLatin1String("----:")))
            name = picardName(atom.section(QLatin1Char(':'), 2));
        else if (atom == QStringLiteral("\u00a9dir"))
            name = QStringLiteral("DIRECTOR");
        if (name.isEmpty() || properties.contains(name) || !tag->contains(key))
            continue;
        QStringList values;
        for (const TagLib::String& value : tag->item(key).toStringList())
            values << qt(value);
        if (!values.isEmpty())
            properties.insert(name, values);
    }
}

QString attributeText(const TagLib::ASF::Attribute& attribute)
{
    switch (attribute.type()) {
    case TagLib::ASF::Attribute::UnicodeType: return qt(attribute.toString());
    case TagLib::ASF::Attribute::BoolType: return attribute.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case TagLib::ASF::Attribute::DWordType: return QString::number(attribute.toUInt());
    case TagLib::ASF::Attribute::QWordType: return QString::number(attribute.toULongLong());
    case TagLib::ASF::Attribute::WordType: return QString::number(attribute.toUShort());
    default: return {};
    }
}

// The WMA attributes TagLib's property map leaves out: the artists after the first (the header
// keeps one), ReplayGain, the compilation flag, the original release time and Picard's others.
void addAsfUnsupported(QMap<QString, QStringList>& properties, TagLib::ASF::Tag* tag, const TagLib::StringList& unsupported)
{
    if (!tag)
        return;
    // TagLib reads WM/OriginalReleaseYear as the original date; Picard writes the date apart.
    if (tag->contains("WM/OriginalReleaseTime") && tag->contains("WM/OriginalReleaseYear"))
        properties.remove(QStringLiteral("ORIGINALDATE"));
    for (const TagLib::String& key : unsupported) {
        const QString attribute = qt(key);
        if (attribute == QLatin1String("WM/Picture") || !tag->contains(key))
            continue;
        QStringList values;
        for (const TagLib::ASF::Attribute& value : tag->attribute(key)) {
            const QString text = attributeText(value);
            if (!text.isEmpty())
                values << (attribute.compare(QLatin1String("WM/IsCompilation"), Qt::CaseInsensitive) == 0
                               ? (text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                                      ? QStringLiteral("1")
                                      : QStringLiteral("0"))
                               : text);
        }
        if (values.isEmpty())
            continue;
        if (attribute == QLatin1String("Author")) {
            properties[QStringLiteral("ARTIST")] += values;
            continue;
        }
        const QString name = attribute.startsWith(QLatin1String("WM/"), Qt::CaseInsensitive)
            ? picardName(attribute)
            : picardName(QString(attribute).replace(QLatin1Char('/'), QLatin1Char(' ')));
        if (!properties.contains(name))
            properties.insert(name, values);
    }
    if (tag->contains("WM/OriginalReleaseYear") && !properties.contains(QStringLiteral("ORIGINALYEAR"))) {
        const QString year = attributeText(tag->attribute("WM/OriginalReleaseYear").front());
        if (!year.isEmpty())
            properties.insert(QStringLiteral("ORIGINALYEAR"), {year});
    }
}

// Each WMA attribute's values (the artists, the pictures, ...) in the order of the header objects
// they lie in, which is the order they were written in, in place of TagLib's order of the file.
// An attribute whose values the walk does not find as TagLib did is left as TagLib has it.
void putInWritingOrder(TagLib::ASF::Tag& tag, TagLib::IOStream& stream)
{
    const QHash<QString, QList<AsfObject>> objects = asfAttributeObjects(stream);
    const TagLib::ASF::AttributeListMap attributes = tag.attributeListMap();
    for (const auto& [name, values] : attributes) {
        const QList<AsfObject> found = objects.value(qt(name));
        if (found.size() != static_cast<qsizetype>(values.size()) || std::is_sorted(found.begin(), found.end()))
            continue;
        std::vector<std::pair<AsfObject, TagLib::ASF::Attribute>> placed;
        qsizetype i = 0;
        for (const TagLib::ASF::Attribute& value : values)
            placed.emplace_back(found.at(i++), value);
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        TagLib::ASF::AttributeList ordered;
        for (const auto& [object, value] : placed)
            ordered.append(value);
        tag.setAttribute(name, ordered);
    }
}

// What TagLib reads of path; readable false when it does not know the format.
SourceTags readWithTagLib(const QString& path)
{
    SourceTags tags;
    // TagLib guesses a file it does not know by name from what it finds inside, and takes a
    // Matroska film for FLAC when a FLAC stream's header is in it; such files go to libavformat.
    static const TagLib::StringList known = TagLib::FileRef::defaultFileExtensions();
    if (!known.contains(tl(QFileInfo(path).suffix().toLower())))
        return tags;
    // Read-only: a file opened for writing, even one never written, tells library watchers
    // (music servers, taggers, sync tools) that it was rewritten.
    const QByteArray name = QFile::encodeName(path);
    TagLib::FileStream stream(name.constData(), true);
    if (!stream.isOpen())
        return tags;
    TagLib::FileRef ref(&stream, false);
    if (ref.isNull() || !ref.file()->isValid())
        return tags;
    TagLib::File* file = ref.file();
    tags.readable = true;
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file); asf && asf->tag())
        putInWritingOrder(*asf->tag(), stream);
    const TagLib::PropertyMap map = file->properties();
    tags.properties = propertiesOf(map);

    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        addFlacPictures(tags.pictures, flac->pictureList());
        if (tags.pictures.isEmpty() && flac->hasXiphComment())
            addFlacPictures(tags.pictures, flac->xiphComment()->pictureList());
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        addId3Pictures(tags.pictures, mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr);
        if (tags.pictures.isEmpty())
            addApePictures(tags.pictures, mpeg->hasAPETag() ? mpeg->APETag() : nullptr);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        // A WAV file may carry an id3 chunk besides its INFO list: the ID3 tag is the fuller one.
        tags.properties = wav->hasID3v2Tag() ? propertiesOf(wav->ID3v2Tag()->properties()) : QMap<QString, QStringList>();
        addMissing(tags.properties, infoProperties(wav->hasInfoTag() ? wav->InfoTag() : nullptr));
        addId3Pictures(tags.pictures, wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        addId3Pictures(tags.pictures, aiff->hasID3v2Tag() ? aiff->tag() : nullptr);
    } else if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
        addId3Pictures(tags.pictures, tta->hasID3v2Tag() ? tta->ID3v2Tag() : nullptr);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        addMp4Pictures(tags.pictures, mp4->tag());
        addMp4Unsupported(tags.properties, mp4->tag(), map.unsupportedData());
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        addAsfPictures(tags.pictures, asf->tag());
        addAsfUnsupported(tags.properties, asf->tag(), map.unsupportedData());
    } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file)) {
        addApePictures(tags.pictures, wavpack->hasAPETag() ? wavpack->APETag() : nullptr);
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) {
        addApePictures(tags.pictures, ape->hasAPETag() ? ape->APETag() : nullptr);
    } else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file)) {
        addApePictures(tags.pictures, mpc->hasAPETag() ? mpc->APETag() : nullptr);
    } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
        // Ogg Vorbis, Opus, Speex and Ogg FLAC keep their pictures in the comment.
        addFlacPictures(tags.pictures, xiph->pictureList());
    }
    return tags;
}

// ffmpeg's names for the common tags, and TagLib's for the same.
QString propertyName(const QString& ffmpegKey)
{
    static const QMap<QString, QString> names{
        {QStringLiteral("ALBUM_ARTIST"), QStringLiteral("ALBUMARTIST")},
        {QStringLiteral("ALBUM ARTIST"), QStringLiteral("ALBUMARTIST")},
        {QStringLiteral("TRACK"), QStringLiteral("TRACKNUMBER")},
        {QStringLiteral("DISC"), QStringLiteral("DISCNUMBER")},
        {QStringLiteral("YEAR"), QStringLiteral("DATE")},
        {QStringLiteral("PUBLISHER"), QStringLiteral("LABEL")},
        {QStringLiteral("ENCODED_BY"), QStringLiteral("ENCODEDBY")},
        {QStringLiteral("ENCODER"), QStringLiteral("ENCODING")},
        {QStringLiteral("LEAD_PERFORMER"), QStringLiteral("ARTIST")},
    };
    const QString upper = ffmpegKey.toUpper();
    if (upper.startsWith(QLatin1String("LYRICS")))
        return QStringLiteral("LYRICS");
    return names.value(upper, upper);
}

// Keys a container keeps for itself, which say nothing of the music.
bool isContainerKey(const QString& upper)
{
    static const QSet<QString> keys{
        QStringLiteral("MAJOR_BRAND"),   QStringLiteral("MINOR_VERSION"), QStringLiteral("COMPATIBLE_BRANDS"),
        QStringLiteral("CREATION_TIME"), QStringLiteral("HANDLER_NAME"),  QStringLiteral("VENDOR_ID"),
        QStringLiteral("DURATION"),      QStringLiteral("MIMETYPE"),      QStringLiteral("FILENAME"),
        QStringLiteral("_STATISTICS_TAGS"), QStringLiteral("_STATISTICS_WRITING_APP"),
        QStringLiteral("_STATISTICS_WRITING_DATE_UTC"), QStringLiteral("NUMBER_OF_FRAMES"),
        QStringLiteral("NUMBER_OF_BYTES"), QStringLiteral("BPS"), QStringLiteral("ENCODER_OPTIONS"),
    };
    return keys.contains(upper) || upper.startsWith(QLatin1String("BPS-")) || upper.startsWith(QLatin1String("DURATION-"))
        || upper.startsWith(QLatin1String("NUMBER_OF_"));
}

void addDictionary(QMap<QString, QStringList>& properties, const AVDictionary* dictionary)
{
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const QString key = QString::fromUtf8(entry->key);
        if (key.isEmpty() || isContainerKey(key.toUpper()))
            continue;
        properties[propertyName(key)] << QString::fromUtf8(entry->value);
    }
}

// ID3's picture types as ffmpeg names them in a picture stream's "comment".
int pictureTypeNamed(const QString& name)
{
    static const std::array<const char*, 21> names{
        "Other", "32x32 pixels 'file icon'", "Other file icon", "Cover (front)", "Cover (back)", "Leaflet page",
        "Media (e.g. label side of CD)", "Lead artist/lead performer/soloist", "Artist/performer", "Conductor",
        "Band/Orchestra", "Composer", "Lyricist/text writer", "Recording Location", "During recording",
        "During performance", "Movie/video screen capture", "A bright coloured fish", "Illustration",
        "Band/artist logotype", "Publisher/Studio logotype"};
    for (size_t i = 0; i < names.size(); ++i) {
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return 3;
}

// What libavformat reads of a container TagLib does not know: the container's tags (else those
// of the first audio stream) and the pictures stored with the audio.
SourceTags readWithAVFormat(const QString& path)
{
    SourceTags tags;
    const OpenedInput input = openInput(path);
    if (!input)
        return tags;
    AVFormatContext* context = input.get();
    // A text file is a format too (a terminal's), and any bytes under a name ending in .flac can
    // be taken for FLAC by the name alone: a source is a format recognised by its content, with sound.
    for (unsigned i = 0; context->probe_score >= AVPROBE_SCORE_RETRY && i < context->nb_streams; ++i)
        tags.readable = tags.readable || context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (!tags.readable)
        return tags;
    addDictionary(tags.properties, context->metadata);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && tags.properties.isEmpty()) {
            addDictionary(tags.properties, stream->metadata);
        } else if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->attached_pic.size > 0) {
            const QByteArray data(reinterpret_cast<const char*>(stream->attached_pic.data), stream->attached_pic.size);
            const AVDictionaryEntry* comment = av_dict_get(stream->metadata, "comment", nullptr, 0);
            const AVDictionaryEntry* title = av_dict_get(stream->metadata, "title", nullptr, 0);
            tags.pictures.append({comment ? pictureTypeNamed(QString::fromUtf8(comment->value)) : 3,
                                  sniffedImageType(data), title ? QString::fromUtf8(title->value) : QString(), data});
        }
    }
    return tags;
}

} // namespace

QString SourceTags::value(const QString& key) const
{
    const QStringList values = properties.value(key);
    return values.isEmpty() ? QString() : values.first();
}

QString sniffedImageType(const QByteArray& data)
{
    if (data.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (data.startsWith("\x89PNG"))
        return QStringLiteral("image/png");
    if (data.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    if (data.startsWith("BM"))
        return QStringLiteral("image/bmp");
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return {};
}

QMap<QString, QStringList> withTotalsFolded(QMap<QString, QStringList> properties)
{
    const auto fold = [&](const QString& number, const QStringList& totalKeys) {
        QString total;
        for (const QString& key : totalKeys) {
            if (total.isEmpty())
                total = properties.value(key).value(0).trimmed();
            properties.remove(key);
        }
        QStringList& values = properties[number];
        if (values.isEmpty()) {
            properties.remove(number);
            return;
        }
        if (!total.isEmpty() && !values.first().contains(QLatin1Char('/')))
            values.first() = values.first().trimmed() + QLatin1Char('/') + total;
    };
    fold(QStringLiteral("TRACKNUMBER"), {QStringLiteral("TRACKTOTAL"), QStringLiteral("TOTALTRACKS")});
    fold(QStringLiteral("DISCNUMBER"), {QStringLiteral("DISCTOTAL"), QStringLiteral("TOTALDISCS")});
    return properties;
}

SourceTags readSourceTags(const QString& path)
{
    SourceTags tags = readWithTagLib(path);
    // TagLib does not look everywhere a writer may put a tag (an APE tag on TrueAudio, as
    // ffmpeg writes it); what libavformat finds then is used.
    if (!tags.readable || (tags.properties.isEmpty() && tags.pictures.isEmpty())) {
        SourceTags read = readWithAVFormat(path);
        if (!tags.readable || !read.properties.isEmpty() || !read.pictures.isEmpty())
            tags = std::move(read);
    }
    tags.properties = withTotalsFolded(std::move(tags.properties));
    return tags;
}

} // namespace encoding
