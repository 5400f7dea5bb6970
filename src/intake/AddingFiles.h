// Adding files: the paths a command line names, what a folder holds, and what was not added and why.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace intake {

// The paths that arguments name, in their order: a relative one joined to workingDirectory, an
// absolute one as given. Nothing is resolved or tidied ("..", "//" stay), so the list holds what
// the user typed, as the open dialog would hand it over. Empty arguments name nothing and are left out.
QStringList commandLinePaths(const QStringList& arguments, const QString& workingDirectory);

struct NotAddedFile;

// Where the run the files are added for writes, so that a walk does not take its MP3s for sources
// and convert them again, run after run.
struct WrittenFolders {
    QString outputFolder;      // empty when every MP3 goes beside its source
    bool besideSource = false; // every folder walked is one its MP3s are written into
};

// The files inside folder and its subfolders, sorted by path without regard to case. Names that
// begin with "." are left out, as are sockets, pipes and devices; links are followed, and a
// folder already walked (a link back up the tree) is walked once. A folder that cannot be read
// (this one or one inside it) goes to unreadable, when given, with the reason. Of what written
// names: an output folder inside folder is left out whole; where the MP3s go among the sources
// (the output folder is folder itself, or each beside its source) the MP3s are left out.
QStringList folderFiles(const QString& folder, QList<NotAddedFile>* unreadable = nullptr,
                        const WrittenFolders& written = {});

// Whether the name says the file goes with an album rather than being one of its tracks: a
// cover or booklet picture, a cue sheet, a ripper's log, a playlist, notes, checksums. A folder's
// companions are counted without a probe, and nobody expected them to be added.
bool isCompanion(const QString& path);

// The add dialog's filters: the audio and video files ffmpeg commonly reads, then every file.
QStringList sourceNameFilters();

// Where the add dialog opens: the stored folder while it is still a folder, else the user's
// music folder, else home.
QString sourceFolderToOpen(const std::optional<QString>& stored);

// Sorts paths by the whole path without regard to case; paths equal but for case keep their order.
void sortPaths(QStringList& paths);

enum class NotAddedReason {
    NoDuration,
    NameNotUtf8,
    // A pipe, socket or device given itself: never opened, as reading one may wait for ever.
    NotRegularFile,
    // Gone, no permission, a folder that cannot be read: the system's words are in detail.
    CannotOpen,
    // A tool reading it ran past the time limit ("ProbeTimeout").
    TimedOut,
    AlreadyListed,
    // Dropped after a file that could not be read: a drop ends there.
    AfterUnreadable,
};

struct NotAddedFile {
    QString path;
    NotAddedReason reason;
    // For CannotOpen: what the system said ("Permission denied").
    QString detail = {};
    bool operator==(const NotAddedFile&) const = default;
};

// Files inside one folder of a batch that are not media, counted rather than named.
struct SkippedInFolder {
    QString folder;
    int count = 0;
    // Of count, the album's companions (isCompanion): left out as nobody meant them.
    int companions = 0;
    bool operator==(const SkippedInFolder&) const = default;
};

// What one batch did, for a front end to tell the user.
struct AddingResult {
    int added = 0;
    QList<NotAddedFile> notAdded;
    QList<SkippedInFolder> skipped;
    // The batch ended early: cancelled, or a drop at a file it could not read.
    bool ended = false;

    int skippedCount() const;
    int companionCount() const;
    // The files someone may have meant to add and that were not: companions are not among them.
    int notAddedCount() const { return static_cast<int>(notAdded.size()) + skippedCount() - companionCount(); }
};

// "its duration could not be read", "it is already in the list", …: what follows a file's name;
// for CannotOpen with what the system said, when detail holds it.
QString reasonText(NotAddedReason reason, const QString& detail = {});
// The stable name of a reason in larkwave-cli's JSON events: "noDuration", "nameNotUtf8", "notRegularFile",
// "cannotOpen", "timedOut", "alreadyListed", "afterUnreadable".
QString reasonKey(NotAddedReason reason);
// The system's words for an errno, for NotAddedFile::detail: "Permission denied".
QString errorText(int error);
// One sentence for the whole batch, or empty when every file someone may have meant was added:
// "3 files were not added: 2 have no readable duration, 1 is already in the list". Companions
// are left out of it.
QString notAddedSummary(const AddingResult& result);
// One line per file not added ("a.txt has no readable duration") and per folder with skipped
// files other than companions.
QStringList notAddedDetails(const AddingResult& result);
// "12 companion files (covers, cue sheets, logs, playlists) were left out.", or empty for none.
QString companionsSummary(const AddingResult& result);

} // namespace intake
