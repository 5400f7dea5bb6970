// Larkwave's MP3s below an output folder, by the sources their provenance names: where a row finds
// its MP3 under an old name, the MP3 of a source that moved, and those whose source is gone.
#pragma once

#include "encoding/mirror/Provenance.h"
#include "encoding/mirror/SourceCheck.h"
#include "encoding/naming/OutputReservation.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace encoding {

class OutputIndex {
public:
    struct Entry {
        QString path;
        Provenance provenance;
        bool sourceGone = false; // nothing at the path it names, when the folder was read
    };

    OutputIndex() = default;
    OutputIndex(const OutputIndex&) = delete;
    OutputIndex& operator=(const OutputIndex&) = delete;

    // Reads every MP3 below root, hidden names (partial files) and links left out, and keeps
    // those whose tag holds Larkwave's provenance. A stop ends the reading early: the index then
    // is not complete.
    void scan(const QString& root, const std::function<bool()>& stopRequested = {});
    const QString& root() const { return root_; }
    bool isComplete() const { return complete_; }
    int size() const { return static_cast<int>(entries_.size()); }

    // The row's MP3 that is not at its target: its own (the first in path order), else one whose
    // source is gone and moved to the row's (SourceCheck::isMovedFrom). None that was given to a
    // row already. Thread-safe; a moved one costs a digest of the row's audio.
    std::optional<Elsewhere> find(SourceCheck& source) const;
    // Works out the digests of the row's source that find() and the choice of its name will ask
    // for, so that they are read with the row's other reads: those of its own MP3s, when the
    // source's facts changed, and of its audio, when an MP3 here may be one it moved from.
    void readAhead(SourceCheck& source) const;
    // Gives the MP3 at path to a row (moved or superseded): no other row gets it, and it is not an
    // orphan. False when it was given already. Thread-safe.
    bool take(const QString& path);

    // The MP3s no row took whose source is gone and was below one of folders, a folder that is
    // there: the orphans a prune removes. In path order. Thread-safe.
    QList<Entry> orphans(const QStringList& folders) const;

private:
    QString root_;
    bool complete_ = false;
    QList<Entry> entries_; // in path order
    QHash<QString, QList<qsizetype>> bySource_;
    QList<qsizetype> gone_; // the entries whose source is gone
    mutable std::mutex mutex_;
    QSet<QString> taken_;
};

// What a prune did: the MP3s removed, and those that could not be, with the errno.
struct PruneResult {
    QStringList removed;
    QList<std::pair<QString, int>> failed;
};

// Removes each orphan whose tag still says what the index read (a file put in its place since
// stays), then the folders below root left empty by it. With dryRun nothing is removed, and
// removed lists what would go.
PruneResult pruneOrphans(const QList<OutputIndex::Entry>& orphans, const QString& root, bool dryRun);

// Removes the MP3 at path when its tag still names sourcePath, or a source that is gone (one a
// row took over): a file someone else put there since stays. Then the folders it leaves empty,
// up to root.
void removeOwnOutput(const QString& path, const QString& sourcePath, const QString& root);

// Removes the folders from folder up to root, root itself not, as long as they are empty.
void removeEmptyFolders(const QString& folder, const QString& root);

} // namespace encoding
