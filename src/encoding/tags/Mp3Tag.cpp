// Writing the MP3's tag: frames built with TagLib, rendered, and put before the encoder's audio.
#include "encoding/tags/Mp3Tag.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace encoding {

namespace {

TagLib::String tl(const QString& text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

TagLib::StringList tl(const QStringList& values)
{
    TagLib::StringList list;
    for (const QString& value : values)
        list.append(tl(value));
    return list;
}

// The TXXX descriptions Picard (and beets after it) reads these tags under.
const QMap<QString, QString>& picardDescriptions()
{
    static const QMap<QString, QString> names{
        {QStringLiteral("MUSICBRAINZ_ALBUMID"), QStringLiteral("MusicBrainz Album Id")},
        {QStringLiteral("MUSICBRAINZ_ARTISTID"), QStringLiteral("MusicBrainz Artist Id")},
        {QStringLiteral("MUSICBRAINZ_ALBUMARTISTID"), QStringLiteral("MusicBrainz Album Artist Id")},
        {QStringLiteral("MUSICBRAINZ_RELEASEGROUPID"), QStringLiteral("MusicBrainz Release Group Id")},
        {QStringLiteral("MUSICBRAINZ_RELEASETRACKID"), QStringLiteral("MusicBrainz Release Track Id")},
        {QStringLiteral("MUSICBRAINZ_WORKID"), QStringLiteral("MusicBrainz Work Id")},
        {QStringLiteral("MUSICBRAINZ_DISCID"), QStringLiteral("MusicBrainz Disc Id")},
        {QStringLiteral("MUSICBRAINZ_TRMID"), QStringLiteral("MusicBrainz TRM Id")},
        {QStringLiteral("MUSICBRAINZ_ORIGINALALBUMID"), QStringLiteral("MusicBrainz Original Album Id")},
        {QStringLiteral("MUSICBRAINZ_ORIGINALARTISTID"), QStringLiteral("MusicBrainz Original Artist Id")},
        {QStringLiteral("RELEASETYPE"), QStringLiteral("MusicBrainz Album Type")},
        {QStringLiteral("RELEASESTATUS"), QStringLiteral("MusicBrainz Album Status")},
        {QStringLiteral("RELEASECOUNTRY"), QStringLiteral("MusicBrainz Album Release Country")},
        {QStringLiteral("MUSICIP_PUID"), QStringLiteral("MusicIP PUID")},
        {QStringLiteral("ACOUSTID_ID"), QStringLiteral("Acoustid Id")},
        {QStringLiteral("ACOUSTID_FINGERPRINT"), QStringLiteral("Acoustid Fingerprint")},
        {QStringLiteral("ASIN"), QStringLiteral("ASIN")},
        {QStringLiteral("BARCODE"), QStringLiteral("BARCODE")},
        {QStringLiteral("CATALOGNUMBER"), QStringLiteral("CATALOGNUMBER")},
        {QStringLiteral("SCRIPT"), QStringLiteral("SCRIPT")},
        {QStringLiteral("ARTISTS"), QStringLiteral("ARTISTS")},
        {QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("REPLAYGAIN_TRACK_GAIN")},
        {QStringLiteral("REPLAYGAIN_TRACK_PEAK"), QStringLiteral("REPLAYGAIN_TRACK_PEAK")},
        {QStringLiteral("REPLAYGAIN_TRACK_RANGE"), QStringLiteral("REPLAYGAIN_TRACK_RANGE")},
        {QStringLiteral("REPLAYGAIN_ALBUM_GAIN"), QStringLiteral("REPLAYGAIN_ALBUM_GAIN")},
        {QStringLiteral("REPLAYGAIN_ALBUM_PEAK"), QStringLiteral("REPLAYGAIN_ALBUM_PEAK")},
        {QStringLiteral("REPLAYGAIN_ALBUM_RANGE"), QStringLiteral("REPLAYGAIN_ALBUM_RANGE")},
        {QStringLiteral("REPLAYGAIN_REFERENCE_LOUDNESS"), QStringLiteral("REPLAYGAIN_REFERENCE_LOUDNESS")},
        // Picard's own name, which it writes and reads in lower case.
        {QStringLiteral("ORIGINALYEAR"), QStringLiteral("originalyear")},
    };
    return names;
}

// Picard shows a comment in any other language as a tag of its own ("comment:XXX"), and players
// look for the English one; lyrics likewise.
const TagLib::ByteVector kLanguage("eng");

bool isLeftOut(const QString& key)
{
    static const QSet<QString> keys{
        QStringLiteral("CUESHEET"),       QStringLiteral("ENCODEDBY"),      QStringLiteral("ENCODING"),
        QStringLiteral("ENCODER"),        QStringLiteral("ENCODERSETTINGS"), QStringLiteral("ENCODER_OPTIONS"),
        QStringLiteral("ITUNSMPB"),       QStringLiteral("ITUNNORM"),       QStringLiteral("ITUNPGAP"),
        QStringLiteral("COMMENT:ITUNSMPB"), QStringLiteral("COMMENT:ITUNNORM"), QStringLiteral("COMMENT:ITUNPGAP"),
        QStringLiteral("METADATA_BLOCK_PICTURE"), QStringLiteral("COVERART"), QStringLiteral("COVERARTMIME"),
        QStringLiteral("WAVEFORMATEXTENSIBLE_CHANNEL_MASK"), QStringLiteral("TRACKTOTAL"), QStringLiteral("TOTALTRACKS"),
        QStringLiteral("DISCTOTAL"),      QStringLiteral("TOTALDISCS"),
    };
    return keys.contains(key);
}

// The part of key after prefix ("COMMENT:DESC" gives "DESC"), or null when key is not under it.
QString suffixOf(const QString& key, const QString& prefix)
{
    if (key == prefix)
        return QStringLiteral(""); // an empty description, not "no match"
    if (key.startsWith(prefix + QLatin1Char(':')))
        return key.mid(prefix.size() + 1);
    return {};
}

// In ID3v2.3 a text frame holds one string; players read "/" between the values. The frames it
// does not have, which TagLib would drop, are kept as TXXX under the tag's name.
void joinValuesForVersion3(TagLib::ID3v2::Tag& tag)
{
    static const std::pair<const char*, const char*> newer[] = {
        {"TMOO", "MOOD"}, {"TDRL", "RELEASEDATE"}, {"TSST", "DISCSUBTITLE"}, {"TPRO", "PRODUCEDNOTICE"}};
    for (const auto& [id, name] : newer) {
        const TagLib::ID3v2::FrameList frames = tag.frameList(id);
        for (TagLib::ID3v2::Frame* frame : frames) {
            if (const auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
                tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(name, text->fieldList(), TagLib::String::UTF8));
        }
        tag.removeFrames(id);
    }
    for (TagLib::ID3v2::Frame* frame : tag.frameList()) {
        if (auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
            const TagLib::StringList values = user->fieldList();
            if (values.size() > 2) {
                TagLib::StringList rest;
                for (auto it = std::next(values.begin()); it != values.end(); ++it)
                    rest.append(*it);
                user->setText(rest.toString("/"));
            }
        } else if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
            const TagLib::StringList values = text->fieldList();
            // TIPL and TMCL hold role and name pairs, which the downgrade to IPLS keeps.
            if (values.size() > 1 && frame->frameID() != "TIPL" && frame->frameID() != "TMCL")
                text->setText(values.toString("/"));
        }
    }
}

// The picture's MIME type as ID3 stores it, in plain ASCII; one that is not is found again from
// the bytes, and "image/" (any image) stands for one that cannot be.
QString storableMimeType(const SourcePicture& picture)
{
    const QString& given = picture.mimeType;
    const bool plain = !given.isEmpty() && std::all_of(given.begin(), given.end(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7f;
    });
    if (plain)
        return given;
    const QString sniffed = sniffedImageType(picture.data);
    return sniffed.isEmpty() ? QStringLiteral("image/") : sniffed;
}

QString systemError(int error)
{
    const char* text = ::strerrordesc_np(error);
    return text ? QString::fromUtf8(text) : QStringLiteral("error %1").arg(error);
}

bool writeAll(int fd, const char* data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
            return false;
    }
    return true;
}

// The bytes of from after offset appended to to, in the kernel where it can.
bool copyRest(int from, qint64 offset, int to)
{
    off_t in = offset;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, 1 << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            return false;
        break;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, in);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!writeAll(to, buffer, n))
            return false;
        in += n;
    }
}

} // namespace

QMap<QString, QStringList> mp3Properties(const QMap<QString, QStringList>& properties)
{
    QMap<QString, QStringList> kept;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QString key = it.key().toUpper();
        if (key.isEmpty() || isLeftOut(key))
            continue;
        QStringList values;
        for (QString value : it.value()) {
            // ID3 ends a string at a zero; one inside a value would split it in two.
            value.remove(QChar(0));
            if (!value.isEmpty())
                values << value;
        }
        if (!values.isEmpty())
            kept[key] += values;
    }
    return kept;
}

QByteArray renderId3Tag(const SourceTags& tags, int id3v2Version, const std::optional<Provenance>& provenance)
{
    const QMap<QString, QStringList> properties = mp3Properties(withTotalsFolded(tags.properties));
    TagLib::ID3v2::Tag tag;
    if (provenance) {
        auto* frame = new TagLib::ID3v2::PrivateFrame;
        frame->setOwner(TagLib::String(kProvenanceOwner, TagLib::String::Latin1));
        const QByteArray data = provenanceData(*provenance);
        frame->setData(TagLib::ByteVector(data.constData(), static_cast<unsigned>(data.size())));
        tag.addFrame(frame);
    }
    TagLib::PropertyMap standard;
    QList<TagLib::ID3v2::Frame*> own;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QString& key = it.key();
        const QStringList& values = it.value();
        const QString comment = suffixOf(key, QStringLiteral("COMMENT"));
        const QString lyrics = suffixOf(key, QStringLiteral("LYRICS"));
        if (!comment.isNull()) {
            // One frame per description: ID3 allows no two with the same language and description.
            auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
            frame->setLanguage(kLanguage);
            frame->setDescription(tl(comment));
            frame->setText(tl(values.join(QLatin1Char('\n'))));
            own.append(frame);
        } else if (!lyrics.isNull()) {
            auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
            frame->setLanguage(kLanguage);
            frame->setDescription(tl(lyrics));
            frame->setText(tl(values.join(QLatin1Char('\n'))));
            own.append(frame);
        } else if (key == QLatin1String("MUSICBRAINZ_TRACKID")) {
            // The recording's id, where Picard and beets look for it.
            own.append(new TagLib::ID3v2::UniqueFileIdentifierFrame(
                "http://musicbrainz.org", TagLib::ByteVector(values.first().toUtf8().constData())));
        } else if (const QString description = picardDescriptions().value(key); !description.isEmpty()) {
            own.append(new TagLib::ID3v2::UserTextIdentificationFrame(tl(description), tl(values), TagLib::String::UTF8));
        } else {
            standard.insert(tl(key), tl(values));
        }
    }
    // TagLib knows the standard names' frames (TIT2, TPE1, TRCK, TSRC, TPUB, TIPL, …) and makes
    // any other name a TXXX frame of that description. It replaces every frame of the tag, so it
    // comes first.
    const TagLib::PropertyMap refused = tag.setProperties(standard);
    for (const auto& [key, values] : refused)
        tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(key, values, TagLib::String::UTF8));
    for (TagLib::ID3v2::Frame* frame : own)
        tag.addFrame(frame);

    // Every picture under a description of its own, as Picard numbers them: taggers keep one
    // picture per description and would drop the others.
    QMap<QString, int> seen;
    for (const SourcePicture& picture : tags.pictures) {
        if (picture.data.isEmpty())
            continue;
        // A zero would end the description early and the frame would be read wrong after it.
        const QString own = picture.description.left(picture.description.indexOf(QChar(0)));
        QString description = own;
        if (const int count = seen[own]++; count > 0) {
            const QString trail = QStringLiteral(" (%1)").arg(count);
            description = description.isEmpty() ? trail.trimmed() : description + trail;
        }
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setTextEncoding(TagLib::String::UTF8);
        frame->setMimeType(tl(storableMimeType(picture)));
        frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(
            picture.type >= 0 && picture.type <= 20 ? picture.type : 0));
        frame->setDescription(tl(description));
        frame->setPicture(TagLib::ByteVector(picture.data.constData(), static_cast<unsigned>(picture.data.size())));
        tag.addFrame(frame);
    }

    if (id3v2Version == 3)
        joinValuesForVersion3(tag);
    const TagLib::ByteVector rendered = tag.render(id3v2Version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
    return QByteArray(rendered.data(), static_cast<qsizetype>(rendered.size()));
}

qint64 id3TagSize(const QByteArray& header)
{
    if (header.size() < 10 || !header.startsWith("ID3"))
        return 0;
    qint64 size = 0;
    for (int i = 6; i < 10; ++i) {
        const auto byte = static_cast<unsigned char>(header.at(i));
        if (byte & 0x80)
            return 0;
        size = (size << 7) | byte;
    }
    const bool footer = (static_cast<unsigned char>(header.at(5)) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

bool writeMp3Tag(const QString& mp3Path, const SourceTags& tags, int id3v2Version, QString* error,
                 const std::optional<Provenance>& provenance)
{
    const auto fail = [&](const QString& what, int code) {
        if (error)
            *error = what + QStringLiteral(": ") + systemError(code);
        return false;
    };
    const QByteArray path = QFile::encodeName(mp3Path);
    const int source = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return fail(QStringLiteral("cannot read the MP3"), errno);
    struct stat status {};
    char head[10] = {};
    const ssize_t headRead = ::fstat(source, &status) == 0 ? ::pread(source, head, sizeof head, 0) : -1;
    if (headRead < 0) {
        const int code = errno;
        ::close(source);
        return fail(QStringLiteral("cannot read the MP3"), code);
    }
    const qint64 audioStart = std::min<qint64>(id3TagSize(QByteArray(head, static_cast<qsizetype>(headRead))),
                                               static_cast<qint64>(status.st_size));
    const QByteArray tag = renderId3Tag(tags, id3v2Version, provenance);
    if (tag.isEmpty() && audioStart == 0) {
        ::close(source);
        return true;
    }

    // Written beside the MP3 under a hidden name, then renamed over it.
    const QFileInfo info(mp3Path);
    QByteArray temporary = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                             + QStringLiteral(".tag-XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        ::close(source);
        return fail(QStringLiteral("cannot write the tag"), code);
    }
    bool written = ::fchmod(fd, status.st_mode & 07777) == 0 && writeAll(fd, tag.constData(), tag.size())
                   && copyRest(source, audioStart, fd);
    int code = written ? 0 : errno;
    ::close(source);
    if (::close(fd) != 0 && written) {
        written = false;
        code = errno;
    }
    if (written && ::rename(temporary.constData(), path.constData()) == 0)
        return true;
    if (written)
        code = errno;
    ::unlink(temporary.constData());
    return fail(QStringLiteral("cannot write the tag"), code);
}

} // namespace encoding
