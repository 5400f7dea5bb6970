// The MP3's ID3v2 tag, written with TagLib from the tags and pictures read from its source.
#pragma once

#include "encoding/mirror/Provenance.h"
#include "encoding/tags/SourceTags.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace encoding {

// The source's properties that belong in the MP3: empty values, a cue sheet (which names the
// source and its timings), iTunes gapless and loudness notes and the old encoder's name left out.
QMap<QString, QStringList> mp3Properties(const QMap<QString, QStringList>& properties);

// The ID3v2.4 tag (ID3v2.3 when id3v2Version is 3), header and padding included, holding the
// standard frames for the standard names (TIT2, TPE1, TPE2, TALB, TRCK, TPOS, TDRC, TCON, TCOM,
// COMM, USLT, TSRC, TPUB, TBPM, TCOP, …), several values as one multi-value frame (in ID3v2.3,
// which has none, joined with "/"), the MusicBrainz and ReplayGain tags as Picard writes them,
// any other tag as TXXX under its own name, and every picture with its type and description.
// The provenance, when given, is the first frame: a PRIV frame of kProvenanceOwner's, so that
// reading it needs only the start of the file.
QByteArray renderId3Tag(const SourceTags& tags, int id3v2Version, const std::optional<Provenance>& provenance = std::nullopt);

// The size of the ID3v2 tag that data starts with, header and footer included; 0 when it starts
// with none.
qint64 id3TagSize(const QByteArray& header);

// Puts renderId3Tag's tag at the start of the MP3 at mp3Path, in place of the ID3v2 tags it
// starts with, the audio after them byte for byte. A link is followed to the file it names. Only
// a regular file that holds MPEG audio after its tags, and that the user may write, is written.
// The file is replaced whole by a renaming, from a hidden file beside it (temporaryTagPath, held
// while it is written), keeping its mode and owner, so a failure leaves it as it was; a file with
// several hard links, or whose owner the new file could not be given, is written in place
// instead. False, with a reason in error, when it could not be written. Thread-safe.
bool writeMp3Tag(const QString& mp3Path, const SourceTags& tags, int id3v2Version, QString* error = nullptr,
                 const std::optional<Provenance>& provenance = std::nullopt);

// The same for the MP3 open at fd for reading and writing that no one else is at work on (a run's
// partial file): written in place, its audio moved along to make room, with no file beside it.
// Whatever it is, it is taken for an MP3: its encoder has just made it.
bool writeMp3TagInPlace(int fd, const SourceTags& tags, int id3v2Version, QString* error = nullptr,
                        const std::optional<Provenance>& provenance = std::nullopt);

// Adds properties to the ID3v2 tag the MP3 at mp3Path has, each as a TXXX frame (as Picard names
// it) in place of any of that description, every other frame as it is, written as writeMp3Tag
// writes. For an album's ReplayGain, known only once its last track has ended.
bool addToMp3Tag(const QString& mp3Path, const QMap<QString, QStringList>& properties, int id3v2Version,
                 QString* error = nullptr);

} // namespace encoding
