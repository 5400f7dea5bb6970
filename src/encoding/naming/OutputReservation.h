// Output names that no one else can take: a hidden partial file reserves a name until the encoder succeeds.
#pragma once

#include "platform/FileClaim.h"
#include "encoding/mirror/SourceCheck.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace encoding {

// The longest file name, in bytes, that the file systems we write to take.
constexpr qsizetype kNameMax = 255;

// ".<name>.part" beside outputPath: hidden, and not taken for a finished MP3.
QString partialPath(const QString& outputPath);

// The hidden file beside mp3Path that a new tag is written into before it is renamed over it:
// ".<name>.tag", the name cut (and told apart by a digest of the whole) where it would pass
// kNameMax bytes. One name per MP3, so that one a writer that died left behind is found again.
QString temporaryTagPath(const QString& mp3Path);

// Whether the partial file of outputPath holds its name: a live run is writing it, or something
// that is not a partial file is there. One that a run which died left behind holds nothing.
bool isPartialTaken(const QString& outputPath);

// Whether a name is taken: something is at it, or its partial file holds it.
bool isNameTaken(const QString& outputPath);

// base cut at a character boundary so that the partial name of "<base><suffix>.mp3", the longer
// of the two, fits kNameMax bytes of UTF-8; base itself when it fits.
QString fittedBase(const QString& base, const QString& suffix);

// The first name a row is offered in folder for base, before any number: "<folder>/<base>.mp3",
// base shortened so that it fits.
QString firstCandidate(const QString& folder, const QString& base);

// "<outputDir>/<base>.mp3", else "<base> (1).mp3", " (2)", ... : the first name that isTaken
// refuses, base shortened for each so that the names fit.
QString firstFreeOutput(const QString& outputDir, const QString& base,
                        const std::function<bool(const QString&)>& isTaken = isNameTaken);

// What a run does when a row's output name is taken by a finished file.
enum class ExistingOutput {
    Number,  // the next free name: "a (1).mp3"
    Skip,    // nothing, when that file is not older than the source; else as Replace
    Replace, // convert, and put the new file in the old one's place once the encoder has succeeded
};

// "number", "skip" or "replace" in any case; nullopt for anything else.
std::optional<ExistingOutput> existingOutputFromText(const QString& text);
QString existingOutputText(ExistingOutput rule);

// What is at one candidate output name.
struct NameState {
    enum class At { Nothing, File, Other };
    At at = At::Nothing;       // Other: a folder, a link that leads nowhere, a device
    qint64 modified = 0;       // File: milliseconds since the epoch
    bool isSource = false;     // File: the row's own source, which is never written over
    bool partialTaken = false; // isPartialTaken: another row or run is writing this name
    ProvenanceRead provenance; // File: where its tag says it came from
};

// What is at outputPath now, sourcePath being the row's source; a file's provenance is read
// from its tag.
NameState nameState(const QString& outputPath, const QString& sourcePath);

enum class NameDecision {
    Write,   // a name no one has: the new file takes it
    Replace, // the new file replaces the one there, once it is finished
    Skip,    // the file there is up to date: the row does nothing
    Busy,    // under Skip: another run is writing this name now, so the row leaves it to that run
    Retag,   // the file there is the row's, its audio up to date: only its tag is written again
    Adopt,   // the file there is the row's source's under its old path (moved): its tag is written again
    Next,    // the name is no good for this row: try the next number
};

// The rule applied to one name. A file whose provenance names another source (or cannot be
// read) is never the row's, unless that source moved to the row's; one that names the row's
// source is the row's, up to date or not as its provenance says; one without provenance (another
// tool's, an older Larkwave's) is up to date when it is not older than the source. A source that
// cannot be read is converted (and fails) rather than skipped.
NameDecision decideName(ExistingOutput rule, const NameState& state, SourceCheck& source);

struct OutputChoice {
    QString outputPath;
    NameDecision decision = NameDecision::Write; // never Next
    // Which of the names it is: 0 for "<base>.mp3", n for "<base> (n).mp3".
    int number = 0;
};

// The names one run or plan has given its rows, and the names every row passes over, kept so that
// the next row of the same folder and base starts past them: a list that sends thousands of rows
// to one name is numbered in near-linear time, not in a time that grows with its square.
class NameBook {
public:
    NameBook();
    ~NameBook();
    NameBook(NameBook&&) noexcept;
    NameBook& operator=(NameBook&&) noexcept;

    // A row was given path.
    void claim(const QString& path);
    bool isClaimed(const QString& path) const;
    // numberedOutput(folder, base, number), the names before it kept for the next row of that
    // folder and base: rows a plan numbered far along are named in turn without walking the
    // numbers again each.
    QString numbered(const QString& folder, const QString& base, int number);

private:
    friend OutputChoice chooseOutput(const QString&, const QString&, ExistingOutput, SourceCheck&,
                                     const std::function<bool(const QString&)>&,
                                     const std::function<NameState(const QString&)>&, NameBook*,
                                     const std::function<NameDecision(const NameState&)>&);
    struct Pages;
    std::unique_ptr<Pages> pages_;
};

// The first of "<folder>/<base>.mp3", "<base> (1).mp3", … that claimed does not hold (names given
// to earlier rows of the same run) and that the rule does not pass over, with what to do there.
// With a book, the names it holds are claimed too, and the names before the first one free in it
// are not looked at again; the name chosen is not claimed in it (the caller does that once the row
// has it).
// decide, when given, stands for decideName (a planned row's decidePlanned); a file whose
// provenance names a source is then passed over by the book for no row but in turn.
OutputChoice chooseOutput(const QString& folder, const QString& base, ExistingOutput rule, SourceCheck& source,
                          const std::function<bool(const QString&)>& claimed,
                          const std::function<NameState(const QString&)>& stateOf, NameBook* book = nullptr,
                          const std::function<NameDecision(const NameState&)>& decide = {});

// "<folder>/<base> (number).mp3" (number 0: "<base>.mp3"), cut to fit as chooseOutput cuts it.
QString numberedOutput(const QString& folder, const QString& base, int number);

// A name chosen and held: its partial file has been created, empty, by this call alone.
struct Reservation {
    QString outputPath;
    QString partialPath;
    // Where the name was chosen and from what, so that it can be chosen again at the end.
    QString folder;
    QString base;
    int error = 0; // errno when no partial file could be created; the paths are empty then
    // The finished file takes the place of the one at outputPath.
    bool replaces = false;
    // An up-to-date file is at outputPath, or another run is writing it (busy): nothing was
    // created, and partialPath is empty.
    bool skipped = false;
    bool busy = false;
    // Holds the partial file while the row runs, so that other runs tell it from a dead one's.
    // Let go once the file is placed or removed.
    platform::FileClaim claim;
    // No encoder: the row's MP3 is at outputPath (or, moved, at movedFrom), and only its tag is
    // written again. partialPath is empty, unless the file is moved: then it holds the new name.
    bool retag = false;
    // The file at outputPath, or at movedFrom, was made from the source under its old path.
    bool adopted = false;
    // The row's MP3, found under an old name, is moved to outputPath.
    QString movedFrom;
    // An earlier MP3 of the row's, under another name: it goes once the new one is in place.
    QString supersedes;
};

// Where a finished partial file ended up, or the errno that kept it where it is.
struct Placement {
    QString outputPath;
    int error = 0;
};

// An MP3 of the row's found away from its target: its own under an old name (its template's
// fields changed), or, moved, that of its source under the path it had before.
struct Elsewhere {
    QString path;
    Provenance provenance;
    bool moved = false;
};

// What the row does at the name chosen, as reserveTarget reserves it, without touching anything:
// no folder made, no partial file created (partialPath empty).
Reservation decidedReservation(const QString& folder, const QString& base, ExistingOutput rule, const OutputChoice& choice,
                               SourceCheck& source, const std::function<std::optional<Elsewhere>()>& findElsewhere);

// For a row of source: the folder made when missing, then the name chosen by the rule among
// those claimed leaves, and unless the row is skipped (or only re-tagged) its partial file created
// exclusively and held. A partial file a dead run left counts as nothing and is removed; a name
// another row or run takes between the choice and the creation moves on to the next.
// When the name chosen is free and the row has an MP3 elsewhere: under skip it is moved to the
// name (and re-tagged when its tags are stale or it was made under the old path) unless its audio
// is stale; otherwise the new file supersedes it.
// elsewhere is asked only then.
Reservation reserveTarget(const QString& folder, const QString& base, ExistingOutput rule, SourceCheck& source,
                          const std::function<bool(const QString&)>& claimed, NameBook* book = nullptr,
                          const std::function<std::optional<Elsewhere>()>& elsewhere = {});

// The MP3 at path as the row's own elsewhere: a regular file (not a link) whose provenance names
// the row's source, or a source that is gone and moved to the row's. Read when the row is named,
// so that what a plan found is checked again where and when it runs.
std::optional<Elsewhere> elsewhereAt(const QString& path, SourceCheck& source);

// A row's output name chosen ahead, by a plan over the whole list: the layout's folder and base,
// and the number among the names of that base ("<base> (number).mp3"; 0 for "<base>.mp3").
struct PlannedName {
    QString folder;
    QString base;
    int number = 0;
    friend bool operator==(const PlannedName&, const PlannedName&) = default;
};

// The rule applied to a name a plan gave the row: as decideName, except that a partial file a
// live run holds is this row's own being written by a second run of it (a retry that overlaps,
// the same record run twice), which the row leaves to it under every rule.
// The row's own MP3 (its provenance names the row's source) is the row's under every rule: under
// number it is decided as under skip, so that a second run of a record, or a shard's sibling's
// file, is no stranger's.
NameDecision decidePlanned(ExistingOutput rule, const NameState& state, SourceCheck& source);

// For a row a plan named: reserveTarget from the planned name on, decidePlanned deciding; the
// names of lower numbers belong to the plan's other rows. A name a stranger took since the plan
// moves on to the next number, as a run would.
// elsewhere, as reserveTarget's, gives the row's MP3 under another name, moved or superseded.
// With a book (a run's, naming all its planned rows in turn), the names come from it, from the
// planned number on.
Reservation reservePlanned(const PlannedName& planned, ExistingOutput rule, SourceCheck& source,
                           const std::function<std::optional<Elsewhere>()>& elsewhere = {}, NameBook* book = nullptr);
// What reservePlanned would choose now, nothing made.
OutputChoice choosePlanned(const PlannedName& planned, ExistingOutput rule, SourceCheck& source);

// Renames the reservation's partial file to its name: over the old file when it replaces one,
// otherwise replacing nothing, and if something has appeared there meanwhile, to the next free
// name in its folder.
Placement placeOutput(const Reservation& reservation);

} // namespace encoding
