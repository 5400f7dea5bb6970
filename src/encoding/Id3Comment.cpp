// ffmpeg writes a "comment" tag as TXXX:comment, which players do not show; COMM is the comment frame.
#include "encoding/Id3Comment.h"

#include <QFile>
#include <QSaveFile>

namespace encoding {

namespace {

// Packs seven bits of each byte, highest byte first, and ignores each byte's top bit: 00 00 02 01
// gives 2 * 128 + 1 = 257.
quint32 synchsafe(const char* bytes)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 7) | (static_cast<quint8>(bytes[i]) & 0x7f);
    return value;
}

// Ordinary big-endian, all eight bits of each byte: 00 00 02 01 gives 513 here, where synchsafe
// gives 257.
quint32 plain(const char* bytes)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<quint8>(bytes[i]);
    return value;
}

// The inverse of synchsafe or plain, filled from the last byte back: 257 becomes 00 00 02 01 when
// safe, 00 00 01 01 otherwise. A safe size holds 28 bits; higher ones are dropped.
QByteArray sizeBytes(quint32 size, bool safe)
{
    QByteArray out(4, '\0');
    for (int i = 3; i >= 0; --i) {
        out[i] = static_cast<char>(safe ? (size & 0x7f) : (size & 0xff));
        size >>= safe ? 7 : 8;
    }
    return out;
}

// Where the text that ends at its terminator in an encoded string ends, terminator included; -1
// when there is none.
qsizetype afterTerminator(const QByteArray& data, qsizetype from, char encoding)
{
    const bool wide = encoding == 1 || encoding == 2;
    // Two-byte encodings are stepped by whole units, so that the zero half of one character and
    // the zero half of the next are not taken for a terminator.
    for (qsizetype at = from; at + (wide ? 1 : 0) < data.size(); at += wide ? 2 : 1) {
        if (data[at] == '\0' && (!wide || data[at + 1] == '\0'))
            return at + (wide ? 2 : 1);
    }
    return -1;
}

QByteArray emptyText(char encoding)
{
    // With encoding 1 each string carries its own byte-order mark, even an empty one, so the mark
    // precedes the two-byte terminator.
    if (encoding == 1)
        return QByteArray("\xff\xfe\0\0", 4);
    if (encoding == 2)
        return QByteArray(2, '\0');
    return QByteArray(1, '\0');
}

QString decoded(const QByteArray& text, char encoding)
{
    if (encoding == 1 || encoding == 2) {
        QByteArray bytes = text;
        bool little = encoding == 1;
        if (bytes.startsWith("\xff\xfe")) {
            bytes.remove(0, 2);
        } else if (bytes.startsWith("\xfe\xff")) {
            bytes.remove(0, 2);
            little = false;
        } else if (encoding == 1) {
            // Without a mark, encoding 1 is read as big-endian.
            little = false;
        }
        QString out;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            const auto low = static_cast<quint8>(bytes[little ? i : i + 1]);
            const auto high = static_cast<quint8>(bytes[little ? i + 1 : i]);
            out.append(QChar(static_cast<char16_t>((high << 8) | low)));
        }
        return out;
    }
    return encoding == 3 ? QString::fromUtf8(text) : QString::fromLatin1(text);
}

} // namespace

qint64 id3TagSize(const QByteArray& header)
{
    if (header.size() < 10 || !header.startsWith("ID3"))
        return 0;
    // The size field leaves out the ten header bytes: a field of 257 makes a tag of 267.
    return 10 + static_cast<qint64>(synchsafe(header.constData() + 6));
}

std::optional<QByteArray> withCommentFrames(const QByteArray& tag)
{
    const qint64 size = id3TagSize(tag);
    if (size == 0 || tag.size() < size)
        return std::nullopt;
    const int version = static_cast<quint8>(tag[3]);
    const auto flags = static_cast<quint8>(tag[5]);
    // Unsynchronised or extended tags are not what the encoder writes; left alone.
    if ((version != 3 && version != 4) || (flags & 0xc0) != 0)
        return std::nullopt;
    // Only the frame sizes differ between the versions; the size in the tag's header is synchsafe
    // in both.
    const bool safeFrameSizes = version == 4;

    QByteArray frames;
    bool changed = false;
    qsizetype at = 10;
    // A zero byte where a frame's name would start marks the padding.
    while (at + 10 <= size && tag[at] != '\0') {
        const QByteArray id = tag.mid(at, 4);
        const quint32 frameSize = safeFrameSizes ? synchsafe(tag.constData() + at + 4) : plain(tag.constData() + at + 4);
        // A frame that runs past the tag's end gives up the whole tag, so no half-read tag is ever
        // written back.
        if (at + 10 + static_cast<qint64>(frameSize) > size)
            return std::nullopt;
        const QByteArray body = tag.mid(at + 10, frameSize);
        const QByteArray frameFlags = tag.mid(at + 8, 2);
        at += 10 + frameSize;

        // A frame with any flag set is copied as it is, since flags can change how its body is
        // laid out.
        if (id == "TXXX" && !body.isEmpty() && frameFlags == QByteArray(2, '\0')) {
            const char encoding = body[0];
            const qsizetype valueAt = afterTerminator(body, 1, encoding);
            // The slice still includes its terminator, so zeros are removed before the comparison.
            if (valueAt > 0 && decoded(body.mid(1, valueAt - 1), encoding)
                                       .remove(QChar(u'\0'))
                                       .compare(QLatin1String("comment"), Qt::CaseInsensitive) == 0) {
                // In a one-byte encoding, the value "hi" takes the body from 11 bytes to 7.
                const QByteArray comment = QByteArray(1, encoding) + "XXX" + emptyText(encoding) + body.mid(valueAt);
                frames += "COMM" + sizeBytes(static_cast<quint32>(comment.size()), safeFrameSizes) + frameFlags + comment;
                changed = true;
                continue;
            }
        }
        // The position has already moved past this frame, hence the step back to copy it with its
        // header.
        frames += tag.mid(at - 10 - frameSize, 10 + frameSize);
    }
    if (!changed)
        return std::nullopt;
    // What followed the frames was padding; as much of it is kept as the tag can still hold.
    const qsizetype padding = size - at;
    const QByteArray body = frames + QByteArray(padding, '\0');
    // The first six bytes (marker, version, flags) stay; the size is computed anew because
    // rewritten frames differ in length.
    return tag.left(6) + sizeBytes(static_cast<quint32>(body.size()), true) + body;
}

bool moveCommentsToComm(const QString& path)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // Peeking leaves the position at the start, so the read below takes the whole tag and leaves
    // the source at the audio.
    const qint64 size = id3TagSize(source.peek(10));
    if (size == 0)
        return true;
    const std::optional<QByteArray> tag = withCommentFrames(source.read(size));
    if (!tag)
        return true;

    // Writes go to a temporary file that replaces path only at commit; each earlier return
    // discards it.
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(*tag) != tag->size())
        return false;
    for (;;) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty())
            break;
        if (target.write(chunk) != chunk.size())
            return false;
    }
    // An empty chunk means either the end or a read error, so the error is checked before the
    // commit; otherwise truncated audio could replace the file.
    return source.error() == QFileDevice::NoError && target.commit();
}

} // namespace encoding
