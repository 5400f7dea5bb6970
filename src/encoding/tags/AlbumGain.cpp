// An album's ReplayGain, over every track of it the run converted, added once the last one is in.
#include "encoding/tags/AlbumGain.h"

#include "encoding/tags/Mp3Tag.h"
#include "encoding/tags/ReplayGain.h"

namespace encoding {

namespace {

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Trimmed, case-folded values, so tracks tagged "Abbey " and "abbey" match; the null character
// between values keeps "A", "B" apart from "AB".
QString joined(const QMap<QString, QStringList>& tags, const QString& key)
{
    QStringList values;
    for (const QString& value : tags.value(key)) {
        if (!value.trimmed().isEmpty())
            values << value.trimmed();
    }
    return values.join(QChar(0)).toCaseFolded();
}

} // namespace

// Counts the rows of each folder; ended() counts them down again, so it must be called once for
// every source given here, whatever became of the row.
AlbumGains::AlbumGains(const QStringList& sources, int id3v2Version) : id3v2Version_(id3v2Version)
{
    for (const QString& source : sources)
        ++rowsLeft_[folderOf(source)];
}

// Empty without an album title, which leaves the track out of every album.
QString AlbumGains::albumKey(const QMap<QString, QStringList>& tags)
{
    const QString album = joined(tags, QStringLiteral("ALBUM"));
    return album.isEmpty() ? QString() : album + QChar(1) + joined(tags, QStringLiteral("ALBUMARTIST"));
}

// Collects tracks by source folder; the call that brings the folder's count to zero takes them all
// and writes the album values, and earlier calls return an empty string.
QString AlbumGains::ended(const QString& source, const QString& mp3, const QMap<QString, QStringList>& tags,
                          const std::shared_ptr<LoudnessMeter>& meter)
{
    const QString folder = folderOf(source);
    QList<Track> done;
    {
        std::lock_guard lock(mutex_);
        // A row without an MP3 or a fed meter adds no track, but still counts down below, or its
        // folder would never finish.
        if (!mp3.isEmpty() && meter && meter->fed())
            tracks_[folder].append({albumKey(tags), mp3, meter});
        if (--rowsLeft_[folder] > 0)
            return {};
        done = tracks_.take(folder);
    }
    // Written outside the lock: other lanes' rows end meanwhile.
    QMap<QString, QList<const LoudnessMeter*>> albums;
    // One folder may hold several albums, so they are split by key. The bare meter pointers stay
    // valid because done shares ownership of the meters.
    for (const Track& track : std::as_const(done)) {
        if (!track.album.isEmpty())
            albums[track.album] << track.meter.get();
    }
    QStringList problems;
    for (auto it = albums.begin(); it != albums.end(); ++it) {
        const std::optional<Loudness> album = LoudnessMeter::together(it.value());
        if (!album)
            continue;
        const QMap<QString, QStringList> values = albumGainTags(*album);
        for (const Track& track : std::as_const(done)) {
            QString error;
            // A failed write is noted and the remaining tracks are still written.
            if (track.album == it.key() && !addToMp3Tag(track.mp3, values, id3v2Version_, &error))
                problems << QStringLiteral("the album's ReplayGain is not in %1: %2").arg(track.mp3, error);
        }
    }
    return problems.join(QStringLiteral("; "));
}

} // namespace encoding
