// A source's tags, read in the process with TagLib, for the names made from them.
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
    // "3/10", DISCNUMBER, DATE, GENRE, ...), several values kept apart.
    QMap<QString, QStringList> properties;
    QList<SourcePicture> pictures;
    // The first value, or empty.
    QString value(const QString& key) const;
};

// Thread-safe; on any thread. A file TagLib cannot read gives readable false and nothing else.
SourceTags readSourceTags(const QString& path);

} // namespace encoding
