// Writing the MP3's tag: frames built with TagLib, rendered, and put before the encoder's audio.
#include "encoding/tags/Mp3Tag.h"

#include "encoding/naming/OutputReservation.h"
#include "platform/FileClaim.h"
#include "platform/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/uniquefileidentifierframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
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

bool writeAllAt(int fd, const char* data, qint64 size, qint64 offset)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, static_cast<size_t>(size - done), offset + done);
        if (n > 0)
            done += n;
        else if (!(n < 0 && errno == EINTR))
            return false;
    }
    return true;
}

bool readAllAt(int fd, char* data, qint64 size, qint64 offset)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::pread(fd, data + done, static_cast<size_t>(size - done), offset + done);
        if (n > 0) {
            done += n;
        } else if (n == 0) {
            errno = EIO; // the file became shorter while it was read
            return false;
        } else if (errno != EINTR) {
            return false;
        }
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

// Makes the file at fd longer by bytes, before anything is moved, so that a full disk fails the
// move while the file is still whole. The new end is written in order where the file system
// cannot allocate it otherwise: FAT through FUSE refuses a write that would leave a gap.
bool grow(int fd, qint64 size, qint64 bytes)
{
    if (::fallocate(fd, 0, size, bytes) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
        return false;
    const std::vector<char> zeros(static_cast<size_t>(std::min<qint64>(bytes, 1 << 16)));
    for (qint64 done = 0; done < bytes;) {
        const qint64 n = std::min<qint64>(static_cast<qint64>(zeros.size()), bytes - done);
        if (!writeAllAt(fd, zeros.data(), n, size + done))
            return false;
        done += n;
    }
    return true;
}

// Moves the bytes of fd from `from` to its end so that they start at `to`, in place: the file
// grows or shrinks by the difference.
bool moveRest(int fd, qint64 from, qint64 to, qint64 size)
{
    if (from == to)
        return true;
    const qint64 length = size - from;
    std::vector<char> buffer(static_cast<size_t>(std::min<qint64>(std::max<qint64>(length, 1), 1 << 20)));
    const auto chunk = static_cast<qint64>(buffer.size());
    if (to > from) {
        if (!grow(fd, size, to - from))
            return false;
        // From the end backwards, so that nothing is written over before it has been read.
        for (qint64 done = 0; done < length;) {
            const qint64 n = std::min(chunk, length - done);
            const qint64 at = size - done - n;
            if (!readAllAt(fd, buffer.data(), n, at) || !writeAllAt(fd, buffer.data(), n, at + (to - from)))
                return false;
            done += n;
        }
        return true;
    }
    for (qint64 done = 0; done < length;) {
        const qint64 n = std::min(chunk, length - done);
        if (!readAllAt(fd, buffer.data(), n, from + done) || !writeAllAt(fd, buffer.data(), n, to + done))
            return false;
        done += n;
    }
    return ::ftruncate(fd, to + length) == 0;
}

// Where the audio of the MP3 open at fd starts: after the ID3v2 tags at its start (a file
// some tagger gave two keeps neither).
std::optional<qint64> audioStartOf(int fd, qint64 size)
{
    qint64 start = 0;
    for (;;) {
        char head[10] = {};
        const ssize_t n = ::pread(fd, head, sizeof head, start);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        const qint64 tag = id3TagSize(QByteArray(head, static_cast<qsizetype>(n)));
        if (tag == 0 || start + tag > size)
            return start;
        start += tag;
    }
}

// Whether MPEG audio starts at offset in the file at path: a frame header there whose frame is
// followed by another, or that ends the file.
bool holdsMpegAudio(const QByteArray& path, qint64 offset, qint64 size)
{
    TagLib::FileStream stream(path.constData(), true);
    if (!stream.isOpen())
        return false;
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    const auto at = static_cast<long>(offset);
    if (TagLib::MPEG::Header(&file, at, true).isValid())
        return true;
    const TagLib::MPEG::Header alone(&file, at, false);
    return alone.isValid() && alone.frameLength() > 0 && offset + alone.frameLength() >= size;
}

// A file system that keeps no modes (FAT, exFAT, some FUSE drivers) refuses a change of one.
bool keepsNoModes(int error)
{
    return error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

} // namespace

QMap<QString, QStringList> mp3Properties(const QMap<QString, QStringList>& properties)
{
    QMap<QString, QStringList> kept;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QString key = it.key().toUpper();
        // No tag's field name holds a zero, and TagLib would end the name there: "TITLE\0x"
        // would become a second title. Such a field is damage, not a name.
        if (key.isEmpty() || key.contains(QChar(0)) || isLeftOut(key))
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

namespace {

// The tag put in place of the one the MP3 open as fd starts with, the audio moved along.
bool putTagInPlace(int fd, const QByteArray& tag, QString* error)
{
    const auto fail = [&](const QString& what, int code) {
        if (error)
            *error = what + QStringLiteral(": ") + systemError(code);
        return false;
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return fail(QStringLiteral("cannot read the MP3"), errno);
    const std::optional<qint64> audioStart = audioStartOf(fd, status.st_size);
    if (!audioStart)
        return fail(QStringLiteral("cannot read the MP3"), errno);
    if (tag.isEmpty() && *audioStart == 0)
        return true;
    if (!moveRest(fd, *audioStart, tag.size(), status.st_size) || !writeAllAt(fd, tag.constData(), tag.size(), 0))
        return fail(QStringLiteral("cannot write the tag"), errno);
    return true;
}

// The tag put in place of the one the MP3 at mp3Path starts with, as writeMp3Tag says.
bool putTag(const QString& mp3Path, const QByteArray& tag, QString* error)
{
    const auto fail = [&](const QString& what, int code) {
        if (error)
            *error = what + QStringLiteral(": ") + systemError(code);
        return false;
    };
    const auto refuse = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("cannot write the tag: ") + why;
        return false;
    };
    // A link is followed to the file it names, which is the one replaced: the link stays a link.
    const QString real = QFileInfo(mp3Path).canonicalFilePath();
    const QByteArray path = QFile::encodeName(real.isEmpty() ? mp3Path : real);
    struct stat status {};
    // Looked at before it is opened: a pipe would wait for a writer, and a device is no MP3.
    if (::stat(path.constData(), &status) != 0)
        return fail(QStringLiteral("cannot read the MP3"), errno);
    if (!S_ISREG(status.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    platform::FileDescriptor source(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source || ::fstat(source.get(), &status) != 0)
        return fail(QStringLiteral("cannot read the MP3"), errno);
    if (!S_ISREG(status.st_mode))
        return refuse(QStringLiteral("not a regular file"));
    const std::optional<qint64> audioStart = audioStartOf(source.get(), status.st_size);
    if (!audioStart)
        return fail(QStringLiteral("cannot read the MP3"), errno);
    if (!holdsMpegAudio(path, *audioStart, status.st_size))
        return refuse(QStringLiteral("it holds no MPEG audio after its tag"));
    // The folder's permission would let a rename replace a file its owner keeps read-only.
    if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
        return fail(QStringLiteral("cannot write the tag"), errno);
    if (tag.isEmpty() && *audioStart == 0)
        return true;

    // A rename would split a file's hard links, and give it this user as its owner; such a file
    // is written in place, as taggers do, its audio moved along.
    const auto inPlace = [&] {
        const platform::FileDescriptor target(::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!target)
            return fail(QStringLiteral("cannot write the tag"), errno);
        return putTagInPlace(target.get(), tag, error);
    };
    if (status.st_nlink > 1)
        return inPlace();

    // Written beside the MP3 under a hidden name of its own, held while it is written, then renamed over it.
    const QString temporaryPath = temporaryTagPath(QFile::decodeName(path));
    int code = 0;
    platform::FileClaim temporary = platform::FileClaim::create(temporaryPath, code);
    if (!temporary.isHeld())
        return fail(QStringLiteral("cannot write the tag"), code);
    const int fd = temporary.descriptor();
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        code = errno;
        temporary.remove();
        return fail(QStringLiteral("cannot write the tag"), code);
    }
    if ((made.st_uid != status.st_uid || made.st_gid != status.st_gid)
        && ::fchown(fd, status.st_uid, status.st_gid) != 0) {
        temporary.remove();
        return inPlace();
    }
    // A mode that is already the file's is not set again: a file system that keeps none refuses
    // any change.
    bool written = true;
    if ((made.st_mode & 07777) != (status.st_mode & 07777) && ::fchmod(fd, status.st_mode & 07777) != 0
        && !keepsNoModes(errno))
        written = false;
    written = written && writeAll(fd, tag.constData(), tag.size()) && copyRest(source.get(), *audioStart, fd);
    code = written ? 0 : errno;
    if (written && ::rename(QFile::encodeName(temporaryPath).constData(), path.constData()) == 0) {
        temporary.release();
        return true;
    }
    if (written)
        code = errno;
    temporary.remove();
    return fail(QStringLiteral("cannot write the tag"), code);
}

} // namespace

bool writeMp3TagInPlace(int fd, const SourceTags& tags, int id3v2Version, QString* error,
                        const std::optional<Provenance>& provenance)
{
    return putTagInPlace(fd, renderId3Tag(tags, id3v2Version, provenance), error);
}

bool writeMp3Tag(const QString& mp3Path, const SourceTags& tags, int id3v2Version, QString* error,
                 const std::optional<Provenance>& provenance)
{
    return putTag(mp3Path, renderId3Tag(tags, id3v2Version, provenance), error);
}

bool addToMp3Tag(const QString& mp3Path, const QMap<QString, QStringList>& properties, int id3v2Version, QString* error)
{
    QByteArray rendered;
    {
        // Read only, and let go before the file is replaced.
        TagLib::FileStream stream(QFile::encodeName(mp3Path).constData(), true);
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!stream.isOpen() || !file.isValid()) {
            if (error)
                *error = QStringLiteral("cannot read the MP3's tag");
            return false;
        }
        TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            const QString description = picardDescriptions().value(it.key(), it.key());
            while (auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, tl(description)))
                tag.removeFrame(frame);
            tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(tl(description), tl(it.value()), TagLib::String::UTF8));
        }
        if (id3v2Version == 3)
            joinValuesForVersion3(tag);
        const TagLib::ByteVector bytes = tag.render(id3v2Version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4);
        rendered = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return putTag(mp3Path, rendered, error);
}

} // namespace encoding
