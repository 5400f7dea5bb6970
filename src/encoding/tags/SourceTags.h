// A source's tags and pictures, read in the process: TagLib for the formats it knows, libavformat
// for the containers it does not (Matroska, WebM and the like).
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace encoding {

// A picture stored with the audio, its bytes as they are in the source.
struct SourcePicture {
    int type = 3; // the ID3 picture type: 3 the front cover, 4 the back cover, 0 other, …
    QString mimeType;
    QString description;
    QByteArray data;
    friend bool operator==(const SourcePicture&, const SourcePicture&) = default;
};

struct SourceTags {
    bool readable = false;
    // TagLib property-map names, upper case (TITLE, ARTIST, ALBUMARTIST, ALBUM, TRACKNUMBER "3" or
    // "3/10", DISCNUMBER, DATE, GENRE, LYRICS, MUSICBRAINZ_TRACKID, ...), several values kept
    // apart. A track or disc total the source keeps apart is folded into its number ("3/10"),
    // so TRACKTOTAL and DISCTOTAL never appear.
    QMap<QString, QStringList> properties;
    QList<SourcePicture> pictures;
    // The first value, or empty.
    QString value(const QString& key) const;
};

// Thread-safe; on any thread. A file neither library can read gives readable false and nothing else.
SourceTags readSourceTags(const QString& path);

// The picture's MIME type from its first bytes ("image/jpeg", "image/png", …); empty when unknown.
QString sniffedImageType(const QByteArray& data);

// Track and disc totals folded into their numbers, the total keys dropped: TRACKNUMBER "3" and
// TRACKTOTAL "12" become TRACKNUMBER "3/12". A number that already has a total keeps it.
QMap<QString, QStringList> withTotalsFolded(QMap<QString, QStringList> properties);

} // namespace encoding
