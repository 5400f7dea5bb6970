// A row's source as its output decision sees it: read once, the costly digests only when a
// decision needs them; and what an MP3's provenance says against it.
#pragma once

#include "encoding/mirror/Provenance.h"
#include "encoding/mirror/SourceDigests.h"
#include "encoding/naming/OutputLayout.h"
#include "encoding/tags/SourceTags.h"

#include <QString>

#include <functional>
#include <optional>

namespace encoding {

// The settings of a run that an MP3's provenance records, as digests.
struct RecordedSettings {
    QString audio; // audioSettingsDigest
    QString tag;   // tagSettingsDigest
};

// How an MP3 of the row's own stands against its source now.
enum class Freshness {
    Current,    // nothing to do
    TagsStale,  // the audio is as it was, the tags or the tag settings are not: rewrite its tag
    AudioStale, // the audio or the settings that shape it changed: encode again
};

// Not thread-safe: one row's lane uses it at a time.
class SourceCheck {
public:
    // The source's facts are read here, before anything else of it, so that what is recorded is
    // what the source was when it was read.
    SourceCheck(const RowPlace& row, RecordedSettings settings);
    // With the facts as given, read elsewhere.
    SourceCheck(const RowPlace& row, RecordedSettings settings, std::optional<FileFacts> facts);

    const QString& sourcePath() const { return sourcePath_; }
    const QString& belowFolder() const { return belowFolder_; }
    // The folder the row was added through, tidied; empty for a row added itself.
    const QString& addedFolder() const { return addedFolder_; }
    // nullopt when the source cannot be read.
    const std::optional<FileFacts>& facts() const { return facts_; }
    // The modification time in milliseconds, for files made without provenance.
    std::optional<qint64> modifiedMs() const;

    // The tags as the row read them whole (what its tag is written from): their digest is theirs.
    void setTags(const SourceTags& tags);
    // Computed on first use, then kept (the tags read for it, when none were given, are not).
    QString audioDigest();
    QString tagDigest();
    // Digests worked out elsewhere, for this very source.
    void setAudioDigest(QString digest) { audioDigest_ = std::move(digest); }

    // How a digest asked for from here on is read: bound runs the read (which keeps what it needs
    // by value) within the row's time limit and the run's stop, and says whether it came back.
    // Unset, a digest is read at once, as it is within a read bounded already.
    using Bound = std::function<bool(const std::function<void()>& read)>;
    void setBound(Bound bound) { bound_ = std::move(bound); }
    // A digest's read did not come back: the digest counts as unreadable, and what it was to
    // decide is not known.
    bool digestLeftBehind() const { return leftBehind_; }
    // Reads no digest: a source whose facts changed is taken to keep its audio (only its tags
    // changed), and no source is taken to have moved. For a first look that starts nothing, the
    // run deciding again.
    void setDigestsUnread(bool unread) { digestsUnread_ = unread; }

    // For an MP3 whose provenance names this source: the size and times unchanged, or when they
    // changed, the digests, decide; the settings always count. Unchanged, the recorded audio
    // digest is taken as this source's, as the skip takes the file itself.
    Freshness freshnessOf(const Provenance& recorded);
    // For an MP3 whose provenance names another path: that source is gone, it came through the
    // same added folder (or has the same path below its folder, a library moved whole), and this
    // source holds the same audio. Then it is this row's, moved.
    // knownGone: that source was found gone already (by the index's scan), and is not looked at again.
    bool isMovedFrom(const Provenance& recorded, bool knownGone = false);

    // What this row's MP3 records: the facts as read here, and the digests; nullopt when the
    // source could not be read whole, for a record without its audio would never match again.
    std::optional<Provenance> provenance();

private:
    QString sourcePath_;
    QString belowFolder_;
    QString addedFolder_;
    std::optional<FileFacts> facts_;
    RecordedSettings settings_;
    std::optional<QString> audioDigest_;
    std::optional<QString> tagDigest_;
    Bound bound_;
    bool leftBehind_ = false;
    bool digestsUnread_ = false;

    // read() through bound_, when set; nullopt when it was left behind.
    template <typename Read>
    std::optional<QString> bounded(Read read);
};

// Whether a recorded source is gone: nothing at its path (as opposed to a path that cannot be
// looked at now, which says nothing).
bool isSourceGone(const QString& path);

} // namespace encoding
