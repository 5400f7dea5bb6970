// The provenance record: its JSON in the PRIV frame, read strictly, and found in an MP3's tag with TagLib.
#include "encoding/mirror/Provenance.h"

#include "encoding/tags/Mp3Tag.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/tbytevectorstream.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace encoding {

namespace {

// Past this a tag is not read further: Larkwave's frame comes first in the tags it writes.
constexpr qint64 kLongestTagRead = qint64(16) << 20;

// The writer and the reader share these keys, so a changed spelling makes every MP3 already tagged
// with the old one read as Damaged.
const QString kVersionKey = QStringLiteral("larkwave");
const QString kSourceKey = QStringLiteral("source");
const QString kBelowKey = QStringLiteral("below");
const QString kSizeKey = QStringLiteral("size");
const QString kModifiedKey = QStringLiteral("modified");
const QString kChangedKey = QStringLiteral("changed");
const QString kAudioKey = QStringLiteral("audio");
const QString kTagsKey = QStringLiteral("tags");
const QString kAudioSettingsKey = QStringLiteral("audioSettings");
const QString kTagSettingsKey = QStringLiteral("tagSettings");

// Only lower case passes, the form QByteArray::toHex writes. The length must match exactly, so an
// empty digest is refused as well.
bool isHex(QStringView text, qsizetype length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

// The prefix says how the digest was made: 32 hex digits for a 16-byte MD5, 64 for a 256-bit hash
// of the packets. It stays part of the text, so digests of the two kinds never compare equal.
bool isAudioDigest(const QString& text)
{
    if (text.startsWith(QLatin1String("flac-md5:")))
        return isHex(QStringView(text).mid(9), 32);
    if (text.startsWith(QLatin1String("packets:")))
        return isHex(QStringView(text).mid(8), 64);
    return false;
}

// A whole number written in decimal, as the record keeps them (JSON's numbers are doubles, which
// would lose a time's nanoseconds).
std::optional<qint64> number(const QJsonValue& value, bool mayBeNegative)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // For a value that may not be negative the sign is not skipped, so "-5" fails the digit test
    // below.
    const qsizetype digits = text.startsWith(QLatin1Char('-')) && mayBeNegative ? 1 : 0;
    // The largest qint64, 9223372036854775807, has 19 digits. A lone "-" has no digit after its
    // sign and is refused. QChar::isDigit also accepts the digits of other scripts, hence the
    // limit to ASCII.
    if (text.size() <= digits || text.size() > digits + 19
        || !std::all_of(text.begin() + digits, text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt;
    bool ok = false;
    // Nineteen digits can still overflow: 9999999999999999999 passes the length test and is
    // refused here through ok.
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// A path the record may name: whole Unicode, no zero, no "." or ".." or empty step.
bool isCleanPath(const QString& path, bool absolute)
{
    if (path.isEmpty() || !path.isValidUtf16() || path.contains(QChar(0)) || path.startsWith(QLatin1Char('/')) != absolute)
        return false;
    const QStringList steps = path.split(QLatin1Char('/'));
    // An absolute path splits with an empty first step, "/a/b" into "", "a" and "b", which is
    // skipped. Any later empty step is refused, so "/a//b", "/a/" and "/" alone all fail.
    for (qsizetype i = absolute ? 1 : 0; i < steps.size(); ++i) {
        const QString& step = steps.at(i);
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String(".."))
            return false;
    }
    return true;
}

// The true asks TagLib for UTF-8, which is what fromStdString expects.
QString qt(const TagLib::String& text)
{
    return QString::fromStdString(text.to8Bit(true));
}

} // namespace

// With sourcePath "/music/A/x.flac" (15 characters) and belowFolder "A/x.flac" (8), the first 15 -
// 8 - 1 = 6 are kept: "/music". The slash put before belowFolder makes the match begin at a whole
// step, so "x.flac" does not match the end of "/music/ax.flac".
QString Provenance::addedFolder() const
{
    if (belowFolder.isEmpty() || !sourcePath.endsWith(QLatin1Char('/') + belowFolder))
        return {};
    return sourcePath.left(sourcePath.size() - belowFolder.size() - 1);
}

QByteArray provenanceData(const Provenance& provenance)
{
    QJsonObject object;
    object[kVersionKey] = kProvenanceVersion;
    object[kSourceKey] = provenance.sourcePath;
    object[kBelowKey] = provenance.belowFolder;
    // Size and times go out as decimal strings, the only form number() takes back; the version
    // stays a JSON number.
    object[kSizeKey] = QString::number(provenance.size);
    object[kModifiedKey] = QString::number(provenance.modifiedNs);
    object[kChangedKey] = QString::number(provenance.changedNs);
    object[kAudioKey] = provenance.audioDigest;
    object[kTagsKey] = provenance.tagDigest;
    object[kAudioSettingsKey] = provenance.audioSettingsDigest;
    object[kTagSettingsKey] = provenance.tagSettingsDigest;
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Provenance> provenanceFromData(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(kVersionKey);
    // Compared as a double, so that a version such as 1.5 is refused and not cut down to 1.
    if (!version.isDouble() || version.toDouble() != kProvenanceVersion)
        return std::nullopt;
    // Types are checked before any value is taken, because toString() gives an empty string for a
    // missing key. A record without its "below" would otherwise pass for a file added itself.
    for (const QString& key : {kSourceKey, kBelowKey, kAudioKey, kTagsKey, kAudioSettingsKey, kTagSettingsKey}) {
        if (!object.value(key).isString())
            return std::nullopt;
    }
    Provenance provenance;
    provenance.sourcePath = object.value(kSourceKey).toString();
    provenance.belowFolder = object.value(kBelowKey).toString();
    if (!isCleanPath(provenance.sourcePath, true))
        return std::nullopt;
    // A belowFolder must be relative and the tail of sourcePath; addedFolder() comes back empty
    // when it is not. Code that compares added folders can then rely on the two paths agreeing.
    if (!provenance.belowFolder.isEmpty()
        && (!isCleanPath(provenance.belowFolder, false) || provenance.addedFolder().isEmpty()))
        return std::nullopt;
    // A size cannot be negative, but a time before 1970 can.
    const std::optional<qint64> size = number(object.value(kSizeKey), false);
    const std::optional<qint64> modified = number(object.value(kModifiedKey), true);
    const std::optional<qint64> changed = number(object.value(kChangedKey), true);
    if (!size || !modified || !changed)
        return std::nullopt;
    provenance.size = *size;
    provenance.modifiedNs = *modified;
    provenance.changedNs = *changed;
    provenance.audioDigest = object.value(kAudioKey).toString();
    provenance.tagDigest = object.value(kTagsKey).toString();
    provenance.audioSettingsDigest = object.value(kAudioSettingsKey).toString();
    provenance.tagSettingsDigest = object.value(kTagSettingsKey).toString();
    if (!isAudioDigest(provenance.audioDigest) || !isHex(provenance.tagDigest, 64)
        || !isHex(provenance.audioSettingsDigest, 64) || !isHex(provenance.tagSettingsDigest, 64))
        return std::nullopt;
    return provenance;
}

ProvenanceRead provenanceInTag(const QByteArray& tag)
{
    // An ID3v2 header is ten bytes long. Without a valid one TagLib is not started at all, and the
    // answer is None.
    if (id3TagSize(tag.left(10)) == 0)
        return {};
    TagLib::ByteVector bytes(tag.constData(), static_cast<unsigned>(std::min<qint64>(tag.size(), kLongestTagRead)));
    TagLib::ByteVectorStream stream(bytes);
    // The stream is declared before the file that reads from it and does not own it, so it is
    // destroyed after it. The false skips the audio properties, for which the bytes given here may
    // hold no audio. The tag and its frames belong to the file and are valid only while it lives.
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    TagLib::ID3v2::Tag* id3 = file.isValid() && file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
    if (!id3)
        return {};
    ProvenanceRead read;
    for (TagLib::ID3v2::Frame* frame : id3->frameList("PRIV")) {
        // TagLib may hold a frame with this ID as another class, and then the cast gives null.
        // Such frames, and those of other owners, are passed over without making the tag Damaged.
        const auto* own = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(frame);
        if (!own || qt(own->owner()) != QLatin1String(kProvenanceOwner))
            continue;
        // Two records in one tag say two things: neither can be trusted.
        if (read.kind != ProvenanceRead::Kind::None)
            return {ProvenanceRead::Kind::Damaged, {}};
        const TagLib::ByteVector data = own->data();
        const std::optional<Provenance> provenance =
            provenanceFromData(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
        // An unreadable record sets Damaged, not None, so the check above also catches a second
        // record when the first could not be read.
        read = provenance ? ProvenanceRead{ProvenanceRead::Kind::Found, *provenance}
                          : ProvenanceRead{ProvenanceRead::Kind::Damaged, {}};
    }
    return read;
}

ProvenanceRead readProvenance(const QString& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; O_NOCTTY keeps
    // a terminal from becoming the controlling one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat status {};
    // The type is asked of the open descriptor, not of the path, so it is that of the very file
    // read below.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {};
    }
    QByteArray tag(10, '\0');
    ssize_t got = ::pread(fd, tag.data(), 10, 0);
    // The size counts the ten header bytes, which is why the loop below starts at 10. A file
    // shorter than a header gives 0.
    const qint64 size = got == 10 ? std::min(id3TagSize(tag), kLongestTagRead) : 0;
    if (size > 10) {
        tag.resize(size);
        qint64 done = 10;
        // A short read continues where it stopped and an interrupted one is repeated; the end of
        // the file or another error ends the loop.
        while (done < size) {
            got = ::pread(fd, tag.data() + done, static_cast<size_t>(size - done), done);
            if (got > 0)
                done += got;
            else if (!(got < 0 && errno == EINTR))
                break;
        }
        // Cuts off what was never filled, so that a truncated tag is parsed from the bytes really
        // read.
        tag.resize(done);
    }
    ::close(fd);
    return size > 10 ? provenanceInTag(tag) : ProvenanceRead{};
}

} // namespace encoding
