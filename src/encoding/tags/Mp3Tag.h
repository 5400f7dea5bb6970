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

// Puts renderId3Tag's tag at the start of the MP3 at mp3Path, in place of any ID3v2 tag it starts
// with, the audio after it byte for byte. The file is replaced whole by a renaming, keeping its
// permissions, so a failure leaves it as it was. False, with a reason in error, when it could
// not be written. Thread-safe.
bool writeMp3Tag(const QString& mp3Path, const SourceTags& tags, int id3v2Version, QString* error = nullptr,
                 const std::optional<Provenance>& provenance = std::nullopt);

} // namespace encoding
