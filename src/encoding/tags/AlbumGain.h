// The albums of one run, for their ReplayGain: each folder's albums measured as one and written
// into their MP3s once the folder's last row has ended.
#pragma once

#include "encoding/loudness/LoudnessMeter.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace encoding {

// An album is the rows of one source folder with the same album and album artist tags (without
// regard to case); a row without an album tag is of none. Thread-safe.
class AlbumGains {
public:
    AlbumGains(const QStringList& sources, int id3v2Version);

    // The row of source has ended. A converted one gives its MP3, its source's tags and the meter
    // its track was measured with; any other, an empty mp3. Once it was its folder's last, each
    // album of the folder gets REPLAYGAIN_ALBUM_GAIN and _PEAK over its converted rows, added to
    // their MP3s' tags. Returns why that could not be done, or empty.
    QString ended(const QString& source, const QString& mp3, const QMap<QString, QStringList>& tags,
                  const std::shared_ptr<LoudnessMeter>& meter);

    // The album a row's tags put it in, within its folder; empty for none.
    static QString albumKey(const QMap<QString, QStringList>& tags);

private:
    struct Track {
        QString album;
        QString mp3;
        std::shared_ptr<LoudnessMeter> meter;
    };
    std::mutex mutex_;
    const int id3v2Version_;
    QHash<QString, int> rowsLeft_; // by folder
    QHash<QString, QList<Track>> tracks_;
};

} // namespace encoding
