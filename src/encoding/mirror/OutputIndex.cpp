// Reading an output folder's provenance once per run, and removing what a gone source left.
#include "encoding/mirror/OutputIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace encoding {

namespace {

// Indexes the MP3s below an output folder by the source their provenance names, to find a source's
// earlier output under another name and to remove output whose source is gone. scan fills
// entries_, while bySource_ and gone_ hold positions in that list. find looks for a match, take
// claims a path so that it is not offered again, and orphans lists the unclaimed rest for
// pruneOrphans to delete. The lookups and claims hold mutex_, but scan does not, so it must have
// returned before other threads use the index.
bool isBelow(const QString& path, const QString& folder)
{
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

void OutputIndex::scan(const QString& root, const std::function<bool()>& stopRequested)
{
    root_ = QDir::cleanPath(root);
    entries_.clear();
    bySource_.clear();
    gone_.clear();
    // Stays false when the scan is stopped half way, with the entries read so far left in place.
    complete_ = false;
    QStringList paths;
    QDirIterator it(root_, {QStringLiteral("*.mp3")}, QDir::Files | QDir::NoSymLinks | QDir::CaseSensitive,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (stopRequested && stopRequested())
            return;
        paths << it.next();
    }
    // Sorted so that the order of entries, and with it which of several matches is found first,
    // does not depend on the file system.
    std::sort(paths.begin(), paths.end());
    // Remembers the answer for each source, so several MP3s of one source cost one check and agree
    // on the result.
    QHash<QString, bool> gone;
    for (const QString& path : std::as_const(paths)) {
        if (stopRequested && stopRequested())
            return;
        const ProvenanceRead read = readProvenance(path);
        // MP3s without provenance never enter the index, so they are neither offered nor listed as
        // orphans.
        if (read.kind != ProvenanceRead::Kind::Found)
            continue;
        const QString& source = read.provenance.sourcePath;
        auto known = gone.find(source);
        if (known == gone.end())
            known = gone.insert(source, isSourceGone(source));
        // The size before the append is the position the entry is about to get: 0 for the first.
        if (*known)
            gone_ << entries_.size();
        bySource_[source] << entries_.size();
        entries_.append({path, read.provenance, *known});
    }
    complete_ = true;
}

// An MP3 naming this very source path wins; only then are those of gone sources tried, as the
// source may have moved. The match is not claimed here: another thread can get the same one, and
// take decides between them.
std::optional<Elsewhere> OutputIndex::find(SourceCheck& source) const
{
    // Copies, so that the comparison below needs no access to the shared lists.
    QList<Entry> moved;
    {
        std::lock_guard lock(mutex_);
        for (const qsizetype at : bySource_.value(source.sourcePath())) {
            const Entry& entry = entries_.at(at);
            if (!taken_.contains(entry.path))
                return Elsewhere{entry.path, entry.provenance, false};
        }
        for (const qsizetype at : std::as_const(gone_)) {
            if (!taken_.contains(entries_.at(at).path))
                moved << entries_.at(at);
        }
    }
    // The digests are worked out outside the lock: other lanes look meanwhile.
    for (const Entry& entry : std::as_const(moved)) {
        if (source.isMovedFrom(entry.provenance))
            return Elsewhere{entry.path, entry.provenance, true};
    }
    return std::nullopt;
}

// Puts to source the questions find may ask later and drops the answers; the calls matter only for
// what they leave in source. Claimed paths are not left out here, unlike in find.
void OutputIndex::readAhead(SourceCheck& source) const
{
    QList<Provenance> asked;
    {
        std::lock_guard lock(mutex_);
        for (const qsizetype at : bySource_.value(source.sourcePath()))
            asked << entries_.at(at).provenance;
        // A row with an MP3 of its own here looks for no other.
        if (asked.isEmpty()) {
            for (const qsizetype at : std::as_const(gone_))
                asked << entries_.at(at).provenance;
        }
    }
    for (const Provenance& recorded : std::as_const(asked)) {
        if (recorded.sourcePath == source.sourcePath())
            source.freshnessOf(recorded);
        else
            source.isMovedFrom(recorded, true);
    }
}

// Test and insert share one lock, so of two threads asking for the same path exactly one gets
// true.
bool OutputIndex::take(const QString& path)
{
    std::lock_guard lock(mutex_);
    if (taken_.contains(path))
        return false;
    taken_.insert(path);
    return true;
}

QList<OutputIndex::Entry> OutputIndex::orphans(const QStringList& folders) const
{
    // Only folders that exist now count. When a whole source folder is missing, as with an
    // unmounted drive, the sources below it look gone, but their MP3s are not listed.
    QStringList there;
    for (const QString& folder : folders) {
        const QString clean = QDir::cleanPath(folder);
        if (!clean.isEmpty() && QFileInfo(clean).isDir())
            there << clean;
    }
    QList<Entry> found;
    // Locked only now, after the folders were looked up on disk, so other threads do not wait for
    // that.
    std::lock_guard lock(mutex_);
    for (const qsizetype at : gone_) {
        const Entry& entry = entries_.at(at);
        if (taken_.contains(entry.path))
            continue;
        // isBelow compares up to a slash, so "/music/Rock2/a.flac" is not taken to be below
        // "/music/Rock".
        if (std::any_of(there.begin(), there.end(),
                        [&](const QString& folder) { return isBelow(entry.provenance.sourcePath, folder); }))
            found << entry;
    }
    return found;
}

PruneResult pruneOrphans(const QList<OutputIndex::Entry>& orphans, const QString& root, bool dryRun)
{
    PruneResult result;
    for (const OutputIndex::Entry& orphan : orphans) {
        // Looked at again just before: a source back in its place, or a file made anew at the
        // name since the folder was read, keeps it.
        const ProvenanceRead now = readProvenance(orphan.path);
        if (now.kind != ProvenanceRead::Kind::Found || now.provenance != orphan.provenance
            || !isSourceGone(orphan.provenance.sourcePath))
            continue;
        // A dry run passes the same checks and lists under removed what would be tried, leaving
        // files and folders alone.
        if (dryRun) {
            result.removed << orphan.path;
            continue;
        }
        if (::unlink(QFile::encodeName(orphan.path).constData()) != 0) {
            result.failed.append({orphan.path, errno});
            continue;
        }
        result.removed << orphan.path;
        removeEmptyFolders(QFileInfo(orphan.path).path(), root);
    }
    return result;
}

// Deletes the MP3 only when its provenance names this source or one that is gone, so the output of
// another source still in place is kept. A failed delete is not reported.
void removeOwnOutput(const QString& path, const QString& sourcePath, const QString& root)
{
    const ProvenanceRead now = readProvenance(path);
    if (now.kind != ProvenanceRead::Kind::Found)
        return;
    const QString& named = now.provenance.sourcePath;
    if ((named == QDir::cleanPath(sourcePath) || isSourceGone(named)) && ::unlink(QFile::encodeName(path).constData()) == 0)
        removeEmptyFolders(QFileInfo(path).path(), root);
}

void removeEmptyFolders(const QString& folder, const QString& root)
{
    const QString top = QDir::cleanPath(root);
    // Climbs from the folder towards root: for "/out/a/b" below "/out" it tries "/out/a/b", then
    // "/out/a". The root is not below itself, so it is never removed.
    for (QString at = QDir::cleanPath(folder); isBelow(at, top); at = QFileInfo(at).path()) {
        // rmdir takes only an empty folder: one with anything left in it stays, and so do those above.
        if (::rmdir(QFile::encodeName(at).constData()) != 0)
            return;
    }
}

} // namespace encoding
