// Reserving output names with an exclusively created partial file, and naming finished files without replacing.
#include "encoding/naming/OutputReservation.h"

#include "encoding/naming/OutputName.h"
#include "encoding/naming/OutputLayout.h"
#include "platform/ExclusiveFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <utility>

#include <sys/stat.h>

namespace encoding {

namespace {

const QString kExtension = QStringLiteral(".mp3");
const QString kPartialPrefix = QStringLiteral(".");
const QString kPartialSuffix = QStringLiteral(".part");

qsizetype utf8Length(const QString& text)
{
    return text.toUtf8().size();
}

// The names for base in folder, in turn: "<base>.mp3", then "<base> (n).mp3" for n = 1, 2, …
// A base too long for a name is cut, and a cut can end just where the base itself had the text
// of a number ("… (1)" cut to "…", then " (1)" added back), which would give a name twice; such a
// name is cut one character more, so that every number has a name of its own.
class Candidates {
public:
    Candidates(QString folder, QString base) : folder_(std::move(folder)), base_(std::move(base)) {}

    QString next()
    {
        const QString suffix = n_ == 0 ? QString() : QStringLiteral(" (%1)").arg(n_);
        ++n_;
        QString fitted = fittedBase(base_, suffix);
        QString name = folder_ + fitted + suffix + kExtension;
        while (given_.contains(name) && !fitted.isEmpty()) {
            fitted = cutToBytes(fitted, utf8Length(fitted) - 1);
            name = folder_ + fitted + suffix + kExtension;
        }
        given_.insert(name);
        return name;
    }

private:
    QString folder_;
    QString base_;
    qint64 n_ = 0;
    QSet<QString> given_;
};

// A reservation of a name in folder, for base; with error set and no paths when none could be made.
Reservation reservation(const QString& folder, const QString& base, QString outputPath = {}, QString partial = {},
                        int error = 0)
{
    Reservation made;
    made.outputPath = std::move(outputPath);
    made.partialPath = std::move(partial);
    made.folder = folder;
    made.base = base;
    made.error = error;
    return made;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

QString partialPath(const QString& outputPath)
{
    const qsizetype slash = outputPath.lastIndexOf(QLatin1Char('/'));
    return outputPath.left(slash + 1) + kPartialPrefix + outputPath.mid(slash + 1) + kPartialSuffix;
}

QString temporaryTagPath(const QString& mp3Path)
{
    const qsizetype slash = mp3Path.lastIndexOf(QLatin1Char('/'));
    const QString name = mp3Path.mid(slash + 1);
    const QString suffix = QStringLiteral(".tag");
    QString hidden = kPartialPrefix + name + suffix;
    if (utf8Length(hidden) > kNameMax) {
        // Two long names alike in their first 240 bytes still get names of their own.
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
        const QString tail = QLatin1Char('~') + digest + suffix;
        hidden = kPartialPrefix + cutToBytes(name, kNameMax - utf8Length(kPartialPrefix + tail)) + tail;
    }
    return mp3Path.left(slash + 1) + hidden;
}

bool isPartialTaken(const QString& outputPath)
{
    switch (platform::claimState(partialPath(outputPath))) {
    case platform::ClaimState::Absent:
    case platform::ClaimState::Left:
        return false;
    case platform::ClaimState::Held:
    case platform::ClaimState::Other:
        break;
    }
    return true;
}

bool isNameTaken(const QString& outputPath)
{
    return isPathTaken(outputPath) || isPartialTaken(outputPath);
}

QString fittedBase(const QString& base, const QString& suffix)
{
    const qsizetype room =
        kNameMax - utf8Length(kPartialPrefix + suffix + kExtension + kPartialSuffix);
    if (utf8Length(base) <= room)
        return base;
    return cutToBytes(base, room);
}

QString firstCandidate(const QString& folder, const QString& base)
{
    return Candidates(withSlash(folder), base).next();
}

QString firstFreeOutput(const QString& outputDir, const QString& base,
                        const std::function<bool(const QString&)>& isTaken)
{
    Candidates candidates(outputDir + QLatin1Char('/'), base);
    for (;;) {
        const QString name = candidates.next();
        if (!isTaken(name))
            return name;
    }
}

std::optional<ExistingOutput> existingOutputFromText(const QString& text)
{
    for (const ExistingOutput rule : {ExistingOutput::Number, ExistingOutput::Skip, ExistingOutput::Replace}) {
        if (text.trimmed().compare(existingOutputText(rule), Qt::CaseInsensitive) == 0)
            return rule;
    }
    return std::nullopt;
}

QString existingOutputText(ExistingOutput rule)
{
    switch (rule) {
    case ExistingOutput::Number:
        return QStringLiteral("number");
    case ExistingOutput::Skip:
        return QStringLiteral("skip");
    case ExistingOutput::Replace:
        return QStringLiteral("replace");
    }
    return {};
}

NameState nameState(const QString& outputPath, const QString& sourcePath)
{
    NameState state;
    state.partialTaken = isPartialTaken(outputPath);
    struct stat output {};
    if (::stat(QFile::encodeName(outputPath).constData(), &output) != 0) {
        // A link that leads nowhere is still something the encoder would write through.
        state.at = isPathTaken(outputPath) ? NameState::At::Other : NameState::At::Nothing;
        return state;
    }
    if (!S_ISREG(output.st_mode)) {
        state.at = NameState::At::Other;
        return state;
    }
    state.at = NameState::At::File;
    state.modified = qint64(output.st_mtim.tv_sec) * 1000 + output.st_mtim.tv_nsec / 1000000;
    struct stat source {};
    state.isSource = ::stat(QFile::encodeName(sourcePath).constData(), &source) == 0 && source.st_dev == output.st_dev
                     && source.st_ino == output.st_ino;
    if (!state.isSource)
        state.provenance = readProvenance(outputPath);
    return state;
}

NameDecision decideName(ExistingOutput rule, const NameState& state, SourceCheck& source)
{
    // Under skip, a name another run is writing is this row's being made: a second file would
    // only be a copy of it.
    const NameDecision taken = rule == ExistingOutput::Skip ? NameDecision::Busy : NameDecision::Next;
    switch (state.at) {
    case NameState::At::Nothing:
        return state.partialTaken ? taken : NameDecision::Write;
    case NameState::At::Other:
        return NameDecision::Next;
    case NameState::At::File:
        break;
    }
    if (rule == ExistingOutput::Number || state.isSource)
        return NameDecision::Next;
    const NameDecision replace = state.partialTaken ? taken : NameDecision::Replace;
    switch (state.provenance.kind) {
    case ProvenanceRead::Kind::Damaged:
        // A frame of ours that says nothing readable: whose it is cannot be known.
        return NameDecision::Next;
    case ProvenanceRead::Kind::Found: {
        const Provenance& recorded = state.provenance.provenance;
        const bool own = recorded.sourcePath == source.sourcePath();
        // Another source's file is never replaced and never counts as this row's, unless its
        // source has moved to this row's.
        if (!own && !source.isMovedFrom(recorded))
            return NameDecision::Next;
        if (rule == ExistingOutput::Replace)
            return replace;
        switch (source.freshnessOf(recorded)) {
        case Freshness::AudioStale:
            return replace;
        case Freshness::TagsStale:
            if (own)
                return state.partialTaken ? taken : NameDecision::Retag;
            break;
        case Freshness::Current:
            if (own)
                return NameDecision::Skip;
            break;
        }
        // Its provenance still names the old path.
        return state.partialTaken ? taken : NameDecision::Adopt;
    }
    case ProvenanceRead::Kind::None:
        break;
    }
    // An up-to-date file is skipped even with a partial file beside it: one left by a run cut short.
    const std::optional<qint64> sourceModified = source.modifiedMs();
    if (rule == ExistingOutput::Skip && sourceModified && state.modified >= *sourceModified)
        return NameDecision::Skip;
    return replace;
}

// What makes a name no good for any row of a run: something that is not a file, or under number
// any file at all. A partial file a live run writes is not of these: it may be gone by the next row.
bool passedByEveryRow(ExistingOutput rule, const NameState& state)
{
    return state.at == NameState::At::Other || (rule == ExistingOutput::Number && state.at == NameState::At::File);
}

// The candidates of one folder and base that a book has gone through, kept only for a target that
// more than one name was looked at for: a list of distinct names keeps nothing here.
struct NameBook::Pages {
    struct Page {
        explicit Page(const QString& folder, const QString& base) : candidates(folder, base) {}
        Candidates candidates;
        QStringList names; // in turn, as candidates gave them
        qsizetype first = 0; // every name before it is claimed or passed over
    };
    QSet<QString> claimed;
    QSet<QString> passed;
    QHash<QString, Page> byTarget; // by folder, a NUL, and base

    bool isTaken(const QString& name) const { return claimed.contains(name) || passed.contains(name); }
};

NameBook::NameBook() : pages_(std::make_unique<Pages>()) {}
NameBook::~NameBook() = default;
NameBook::NameBook(NameBook&&) noexcept = default;
NameBook& NameBook::operator=(NameBook&&) noexcept = default;

void NameBook::claim(const QString& path)
{
    pages_->claimed.insert(path);
}

bool NameBook::isClaimed(const QString& path) const
{
    return pages_->claimed.contains(path);
}

QString NameBook::numbered(const QString& folder, const QString& base, int number)
{
    const QString key = withSlash(folder) + QChar(0) + base;
    auto found = pages_->byTarget.find(key);
    // A name no other row shares keeps no page.
    if (found == pages_->byTarget.end() && number == 0)
        return Candidates(withSlash(folder), base).next();
    if (found == pages_->byTarget.end())
        found = pages_->byTarget.insert(key, Pages::Page(withSlash(folder), base));
    while (found->names.size() <= number)
        found->names.append(found->candidates.next());
    return found->names.at(number);
}

namespace {

using Decide = std::function<NameDecision(const NameState&)>;

// With a book, its names from the number start on; else every name from the first.
OutputChoice chooseFrom(const QString& folder, const QString& base, const std::function<bool(const QString&)>& claimed,
                        const std::function<NameState(const QString&)>& stateOf, const Decide& decide,
                        NameBook* book = nullptr, int start = 0)
{
    Candidates candidates(withSlash(folder), base);
    for (int number = book ? start : 0;; ++number) {
        const QString name = book ? book->numbered(folder, base, number) : candidates.next();
        if (claimed && claimed(name))
            continue;
        const NameDecision decision = decide(stateOf(name));
        if (decision != NameDecision::Next)
            return {name, decision, number};
    }
}

} // namespace

OutputChoice chooseOutput(const QString& folder, const QString& base, ExistingOutput rule, SourceCheck& source,
                          const std::function<bool(const QString&)>& claimed,
                          const std::function<NameState(const QString&)>& stateOf, NameBook* book,
                          const std::function<NameDecision(const NameState&)>& decide)
{
    if (decide && !book)
        return chooseFrom(folder, base, claimed, stateOf, decide);
    if (!book) {
        Candidates candidates(withSlash(folder), base);
        for (int number = 0;; ++number) {
            const QString name = candidates.next();
            if (claimed && claimed(name))
                continue;
            const NameDecision decision = decideName(rule, stateOf(name), source);
            if (decision != NameDecision::Next)
                return {name, decision, number};
        }
    }
    NameBook::Pages& pages = *book->pages_;
    const QString key = withSlash(folder) + QChar(0) + base;
    const auto found = pages.byTarget.find(key);
    NameBook::Pages::Page fresh(withSlash(folder), base);
    NameBook::Pages::Page& page = found != pages.byTarget.end() ? *found : fresh;
    for (qsizetype at = page.first;; ++at) {
        if (at == page.names.size())
            page.names.append(page.candidates.next());
        const QString name = page.names.at(at);
        if (pages.isTaken(name) || (claimed && claimed(name)))
            continue;
        const NameState state = stateOf(name);
        const NameDecision decision = decide ? decide(state) : decideName(rule, state, source);
        if (decision == NameDecision::Next) {
            if (passedByEveryRow(rule, state)
                && !(decide && state.provenance.kind == ProvenanceRead::Kind::Found))
                pages.passed.insert(name);
            continue;
        }
        while (page.first < page.names.size() && pages.isTaken(page.names.at(page.first)))
            ++page.first;
        if (found == pages.byTarget.end() && page.names.size() > 1)
            pages.byTarget.insert(key, std::move(fresh));
        return {name, decision, static_cast<int>(at)};
    }
}

QString numberedOutput(const QString& folder, const QString& base, int number)
{
    Candidates candidates(withSlash(folder), base);
    QString name = candidates.next();
    for (int n = 0; n < number; ++n)
        name = candidates.next();
    return name;
}

Reservation decidedReservation(const QString& folder, const QString& base, ExistingOutput rule, const OutputChoice& choice,
                               SourceCheck& source, const std::function<std::optional<Elsewhere>()>& findElsewhere)
{
    Reservation made = reservation(folder, base, choice.outputPath);
    switch (choice.decision) {
    case NameDecision::Skip:
    case NameDecision::Busy:
        made.skipped = true;
        made.busy = choice.decision == NameDecision::Busy;
        break;
    case NameDecision::Retag:
    case NameDecision::Adopt:
        made.retag = true;
        made.adopted = choice.decision == NameDecision::Adopt;
        break;
    case NameDecision::Write:
        if (const std::optional<Elsewhere> elsewhere =
                findElsewhere && rule != ExistingOutput::Number ? findElsewhere() : std::nullopt) {
            // The row's MP3 under another name: moved here when its audio is still good.
            const Freshness freshness =
                rule == ExistingOutput::Skip ? source.freshnessOf(elsewhere->provenance) : Freshness::AudioStale;
            if (freshness == Freshness::AudioStale) {
                made.supersedes = elsewhere->path;
            } else {
                made.movedFrom = elsewhere->path;
                made.adopted = elsewhere->moved;
                made.retag = elsewhere->moved || freshness == Freshness::TagsStale;
            }
        }
        break;
    case NameDecision::Replace:
        made.replaces = true;
        break;
    case NameDecision::Next:
        break;
    }
    return made;
}

namespace {

// reserveTarget's work, with decide (when given) in place of the rule's own decision; then a
// book gives the names from the number start on, claiming none.
Reservation reserveWith(const QString& folder, const QString& base, ExistingOutput rule, SourceCheck& source,
                        const std::function<bool(const QString&)>& claimed, NameBook* book,
                        const std::function<std::optional<Elsewhere>()>& findElsewhere, const Decide& decide,
                        int start = 0)
{
    const QString sourcePath = source.sourcePath();
    const auto stateOf = [&](const QString& name) { return nameState(name, sourcePath); };
    // Names whose leftover partial file could not be removed (a folder that lets nothing go):
    // taken, or the same name would be chosen for ever.
    QSet<QString> stuck;
    const auto unavailable = [&](const QString& name) { return stuck.contains(name) || (claimed && claimed(name)); };
    bool folderMade = false;
    for (;;) {
        const OutputChoice choice = decide ? chooseFrom(folder, base, unavailable, stateOf, decide, book, start)
                                           : chooseOutput(folder, base, rule, source, unavailable, stateOf, book);
        // What a tag writer that died left beside the MP3 goes with the rest of its leftovers.
        platform::reclaim(temporaryTagPath(choice.outputPath));
        Reservation made = decidedReservation(folder, base, rule, choice, source, findElsewhere);
        if (made.skipped || (made.retag && made.movedFrom.isEmpty()))
            return made;
        if (!folderMade) {
            if (const int error = platform::createFolders(folder))
                return reservation(folder, base, {}, {}, error);
            folderMade = true;
        }
        const QString partial = partialPath(choice.outputPath);
        int error = 0;
        platform::FileClaim claim = platform::FileClaim::create(partial, error);
        if (error == EEXIST) {
            // Someone took the name since the test, and it counts as taken now; unless it still
            // looks free.
            if (!isPartialTaken(choice.outputPath))
                stuck.insert(choice.outputPath);
            continue;
        }
        if (error != 0)
            return reservation(folder, base, {}, {}, error);
        // A name free at the test may have been finished by someone else since; then it is theirs.
        if (choice.decision == NameDecision::Write && isPathTaken(choice.outputPath)) {
            claim.remove();
            continue;
        }
        made.partialPath = partial;
        made.claim = std::move(claim);
        return made;
    }
}

} // namespace

Reservation reserveTarget(const QString& folder, const QString& base, ExistingOutput rule, SourceCheck& source,
                          const std::function<bool(const QString&)>& claimed, NameBook* book,
                          const std::function<std::optional<Elsewhere>()>& findElsewhere)
{
    return reserveWith(folder, base, rule, source, claimed, book, findElsewhere, nullptr);
}


NameDecision decidePlanned(ExistingOutput rule, const NameState& state, SourceCheck& source)
{
    if (state.partialTaken && state.at != NameState::At::Other)
        return NameDecision::Busy;
    // The row's own MP3, by its provenance: under number too, it is the row's, done or to be
    // brought up to date as under skip, never a stranger's to number past.
    const bool own = state.at == NameState::At::File && state.provenance.kind == ProvenanceRead::Kind::Found
        && state.provenance.provenance.sourcePath == source.sourcePath() && !state.isSource;
    if (own && rule == ExistingOutput::Number)
        return decideName(ExistingOutput::Skip, state, source);
    return decideName(rule, state, source);
}

namespace {

// The names of a planned name's base below its number: its plan's other rows'.
QSet<QString> namesBefore(const PlannedName& planned)
{
    QSet<QString> others;
    Candidates candidates(withSlash(planned.folder), planned.base);
    for (int n = 0; n < planned.number; ++n)
        others.insert(candidates.next());
    return others;
}

} // namespace

Reservation reservePlanned(const PlannedName& planned, ExistingOutput rule, SourceCheck& source,
                           const std::function<std::optional<Elsewhere>()>& elsewhere, NameBook* book)
{
    const Decide decide = [&](const NameState& state) { return decidePlanned(rule, state, source); };
    if (book)
        return reserveWith(planned.folder, planned.base, rule, source, nullptr, book, elsewhere, decide, planned.number);
    const QSet<QString> others = namesBefore(planned);
    return reserveWith(
        planned.folder, planned.base, rule, source, [&](const QString& name) { return others.contains(name); }, nullptr,
        elsewhere, [&](const NameState& state) { return decidePlanned(rule, state, source); });
}

std::optional<Elsewhere> elsewhereAt(const QString& path, SourceCheck& source)
{
    struct stat file {};
    if (::lstat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return std::nullopt;
    const ProvenanceRead read = readProvenance(path);
    if (read.kind != ProvenanceRead::Kind::Found)
        return std::nullopt;
    if (read.provenance.sourcePath == source.sourcePath())
        return Elsewhere{path, read.provenance, false};
    if (source.isMovedFrom(read.provenance))
        return Elsewhere{path, read.provenance, true};
    return std::nullopt;
}

OutputChoice choosePlanned(const PlannedName& planned, ExistingOutput rule, SourceCheck& source)
{
    const QSet<QString> others = namesBefore(planned);
    return chooseFrom(
        planned.folder, planned.base, [&](const QString& name) { return others.contains(name); },
        [&](const QString& name) { return nameState(name, source.sourcePath()); },
        [&](const NameState& state) { return decidePlanned(rule, state, source); });
}

Placement placeOutput(const Reservation& reservation)
{
    if (reservation.replaces) {
        const int error = platform::renameReplacing(reservation.partialPath, reservation.outputPath);
        return {error == 0 ? reservation.outputPath : QString(), error};
    }
    QString target = reservation.outputPath;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int error = platform::renameWithoutReplacing(reservation.partialPath, target);
        if (error == 0)
            return {target, 0};
        if (error != EEXIST)
            return {QString(), error};
        target = firstFreeOutput(reservation.folder, reservation.base);
    }
    return {QString(), EEXIST};
}

} // namespace encoding
