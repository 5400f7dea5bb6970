// A row's source against an MP3's provenance: the facts first, the digests only when the facts differ.
#include "encoding/mirror/SourceCheck.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace encoding {

// The path is tidied here just as in the constructor it delegates to, so the facts belong to the
// path that is stored.
SourceCheck::SourceCheck(const RowPlace& row, RecordedSettings settings)
    : SourceCheck(row, std::move(settings), fileFacts(QDir::cleanPath(row.sourcePath)))
{
}

SourceCheck::SourceCheck(const RowPlace& row, RecordedSettings settings, std::optional<FileFacts> facts)
    : sourcePath_(QDir::cleanPath(row.sourcePath))
    , facts_(std::move(facts))
    , settings_(std::move(settings))
{
    if (!row.addedFolder.isEmpty()) {
        belowFolder_ = pathBelowFolder({sourcePath_, QDir::cleanPath(row.addedFolder)});
        // Cut from sourcePath_ the way Provenance::addedFolder() does it, so that isMovedFrom()
        // compares two folders in the same form.
        if (!belowFolder_.isEmpty())
            addedFolder_ = sourcePath_.left(sourcePath_.size() - belowFolder_.size() - 1);
    }
}

// 1999999 ns gives 1 ms. Below zero, plain division would round towards zero: -1 ns would give 0,
// while the formula gives -1.
std::optional<qint64> SourceCheck::modifiedMs() const
{
    if (!facts_)
        return std::nullopt;
    // Rounded down, as the file's own time in milliseconds is.
    return facts_->modifiedNs >= 0 ? facts_->modifiedNs / 1000000 : -((-facts_->modifiedNs + 999999) / 1000000);
}

void SourceCheck::setTags(const SourceTags& tags)
{
    tagDigest_ = encoding::tagDigest(tags);
}

template <typename Read>
std::optional<QString> SourceCheck::bounded(Read read)
{
    if (!bound_)
        return read();
    // Written by the read, which may be left behind to finish after this call.
    const auto result = std::make_shared<QString>();
    // On false the string is not looked at, since the read may still be writing it; the shared
    // pointer keeps it alive until then.
    if (!bound_([result, read] { *result = read(); })) {
        leftBehind_ = true;
        return std::nullopt;
    }
    return *result;
}

// A failed read is kept as an empty digest and not tried again. The lambda copies the path and
// does not capture this, as it may outlive the call.
QString SourceCheck::audioDigest()
{
    if (!audioDigest_)
        audioDigest_ = bounded([path = sourcePath_] { return encoding::audioDigest(path); }).value_or(QString());
    return *audioDigest_;
}

QString SourceCheck::tagDigest()
{
    if (!tagDigest_)
        tagDigest_ = bounded([path = sourcePath_] { return encoding::tagDigest(readSourceTags(path)); }).value_or(QString());
    return *tagDigest_;
}

Freshness SourceCheck::freshnessOf(const Provenance& recorded)
{
    // Without facts, or with other audio settings, the audio must be encoded again whatever the
    // digests say, so none is read.
    if (!facts_ || recorded.audioSettingsDigest != settings_.audio)
        return Freshness::AudioStale;
    const bool same = facts_->size == recorded.size && facts_->modifiedNs == recorded.modifiedNs
        && facts_->changedNs == recorded.changedNs;
    // What a re-tag or a move then records needs no read of the audio.
    if (same && !audioDigest_ && !recorded.audioDigest.isEmpty())
        audioDigest_ = recorded.audioDigest;
    // A tagger that keeps the modification time still moves the change time: then the digests say.
    if (!same && digestsUnread_)
        return Freshness::TagsStale;
    if (!same) {
        const QString audio = audioDigest();
        // An unreadable digest also ends here; digestLeftBehind() tells a read that did not come
        // back from a real change.
        if (audio.isEmpty() || audio != recorded.audioDigest)
            return Freshness::AudioStale;
        if (tagDigest() != recorded.tagDigest)
            return Freshness::TagsStale;
    }
    // Reached with equal facts, or with changed facts and equal digests, as after a mere touch of
    // the file.
    return recorded.tagSettingsDigest == settings_.tag ? Freshness::Current : Freshness::TagsStale;
}

bool SourceCheck::isMovedFrom(const Provenance& recorded, bool knownGone)
{
    if (recorded.sourcePath == sourcePath_ || !facts_ || digestsUnread_)
        return false;
    // From "/music/A/x.flac" to "/music/B/x.flac" the added folder is the same; from
    // "/old/A/x.flac" to "/new/A/x.flac" the path below it is. Empty values are ruled out, or any
    // two files added themselves would match.
    const bool sameFolder = !addedFolder_.isEmpty() && recorded.addedFolder() == addedFolder_;
    const bool sameBelow = !belowFolder_.isEmpty() && recorded.belowFolder == belowFolder_;
    if (!sameFolder && !sameBelow)
        return false;
    if (!knownGone && !isSourceGone(recorded.sourcePath))
        return false;
    // Comes last because it may read the whole file; the tests before it cost at most one lstat.
    const QString audio = audioDigest();
    return !audio.isEmpty() && audio == recorded.audioDigest;
}

std::optional<Provenance> SourceCheck::provenance()
{
    if (!facts_ || audioDigest().isEmpty())
        return std::nullopt;
    Provenance p;
    p.sourcePath = sourcePath_;
    p.belowFolder = belowFolder_;
    p.size = facts_->size;
    p.modifiedNs = facts_->modifiedNs;
    p.changedNs = facts_->changedNs;
    p.audioDigest = audioDigest();
    p.tagDigest = tagDigest();
    p.audioSettingsDigest = settings_.audio;
    p.tagSettingsDigest = settings_.tag;
    return p;
}

// lstat does not follow links, so a link whose target is missing still counts as there. Errors
// such as EACCES give false, which keeps an MP3 from being taken for an orphan while its source
// merely cannot be reached.
bool isSourceGone(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

} // namespace encoding
