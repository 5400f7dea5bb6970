// `larkwave-cli --plan`: a record of every row, each a command that converts that row alone, for running the batch elsewhere.
#pragma once

#include "encoding/naming/OutputLayout.h"
#include "intake/AddingFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

class LarkwaveAppDelegate;

namespace cli {

struct CliOptions;

// text as one word of a POSIX shell: bare when it holds only characters no shell treats
// specially, else in single quotes, a quote inside written '\''. Nothing but single quotes, so
// that dash (Debian's /bin/sh) reads every line; a newline in a name stays inside its quotes, and
// that command then spans two lines.
QString shellQuoted(const QString& text);

// The sources a run given paths would put on its list, found without probing any: a folder
// stands for its files as a run opens it, those whose name or content says audio or video (the
// rest counted in result.skipped); a path given itself that a run would refuse before any tool
// reads it (a pipe, a file that cannot be opened, a name that is not UTF-8) is in result.notAdded.
struct PlannedSources {
    // Each with the folder it was found in, for a layout that keeps the tree.
    QList<encoding::RowPlace> sources;
    intake::AddingResult result;
};
PlannedSources planSources(const QStringList& paths, const intake::WrittenFolders& written = {});

// How a plan writes its records.
struct RecordForm {
    // Each record ended by a NUL, its names as they are; else by a newline, a name holding a
    // control character written with escapes (--escaped), so that a record never spans two lines.
    bool nulEnded = false;
    // Each record followed on its own line by a comment ("  # …") with its encoder's command.
    bool verbose = false;
    // The folder in which each record writes its JSON events, to a file of its own.
    QString eventsFolder;
};

// One record per row that a run would convert, in list order, each handed to write whole, its
// end included, as soon as it is made: "<this larkwave-cli> --row" with every setting the row
// needs written out (mode, quality or bitrate, channels, sample rate, ID3v2 version, engine,
// existing-output rule), its output (--target, --number) chosen as a run of the whole list would
// choose it now, the folder it was found in, and the source last, after "--". Every word is
// quoted for any POSIX shell, so the record runs under sh, GNU parallel, xargs or a batch
// system's task, and runs no part of a name. A row the run would skip has no record; nothing is
// created. eventsFolder's files are numbered by the row's place in rows.
// An MP3 of the row's under an old name is named by its record (--from), which moves it to the
// row's name or removes it once the new one is there, as a run decides; with the stored
// PruneOrphans the orphans a run would remove go by the last lines ("rm -f -- …"). In line mode
// such a line whose name holds a control character is left out, its name given to refused.
void planRecords(const LarkwaveAppDelegate& controller, const QList<encoding::RowPlace>& rows, const RecordForm& form,
                 const std::function<void(const QByteArray& record)>& write,
                 const std::function<void(const QStringList& names)>& refused);

// larkwave-cli --write-tag SOURCE MP3: the source's tags written into the MP3 in the ID3 version
// a run would use. The exit status, and a line on err saying why it failed.
int writeTagStep(const CliOptions& options, std::FILE* err);

} // namespace cli
