// What every MP3 Larkwave writes records of where it came from, in a PRIV frame of Larkwave's own
// inside its ID3 tag: so that any later run, on any machine, can tell whose file it is and whether
// it is up to date, with nothing shared but the folder.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace encoding {

// The owner string of the PRIV frame; players and taggers keep a frame they do not know as it is.
inline constexpr char kProvenanceOwner[] = "org.larkwave.provenance";

// The version of the record written; a frame of any other is read as damaged.
inline constexpr int kProvenanceVersion = 1;

struct Provenance {
    // The source, by its full path, and by its path below the folder it was added through (empty
    // for a file added itself), which still holds when the whole library has moved.
    QString sourcePath;
    QString belowFolder;
    // The source as it was when it was read: its size, and its modification and change times in
    // nanoseconds since the epoch.
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    // Digests that need no decoding: of the audio ("flac-md5:…" or "packets:…"), of the tags and
    // pictures carried into the MP3, and of the settings that shape the audio and the tag.
    QString audioDigest;
    QString tagDigest;
    QString audioSettingsDigest;
    QString tagSettingsDigest;

    // The folder the source was added through: sourcePath without belowFolder; empty for a file
    // added itself.
    QString addedFolder() const;

    friend bool operator==(const Provenance&, const Provenance&) = default;
};

// The frame's data: a JSON object, UTF-8, that a person can read with any tag tool.
QByteArray provenanceData(const Provenance& provenance);

// The record in data, or nullopt when it is anything but a whole, well-formed record of this
// version that names a source: damaged, truncated, of another version, with a path that is not
// absolute, a time or size that is not a number, a digest that is not one.
std::optional<Provenance> provenanceFromData(const QByteArray& data);

// What an MP3's tag says of where the file came from.
struct ProvenanceRead {
    enum class Kind {
        None,    // no frame of Larkwave's: another tool's file, or an older Larkwave's
        Damaged, // a frame of Larkwave's that cannot be read: a stranger's file all the same
        Found,
    };
    Kind kind = Kind::None;
    Provenance provenance; // Found only
};

// The provenance in an ID3v2 tag, given as its bytes from its header on (the rest of the file
// may follow).
ProvenanceRead provenanceInTag(const QByteArray& tag);

// The provenance of the MP3 at path, reading its ID3v2 tag alone; None when it cannot be read or
// has no such tag. Thread-safe; opens the file read-only.
ProvenanceRead readProvenance(const QString& path);

} // namespace encoding
