// `larkwave-cli --plan`: the encoder command of every row, for running the batch elsewhere.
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

// One line per row, in list order: the encoder and its arguments, shell-quoted, as a run of
// controller would start them now, except that each writes its finished MP3 directly and reads
// nothing from its standard input (-nostdin), so that a shell reading the plan from its own keeps
// the rest of it; then "&& <this larkwave-cli> --write-tag [--id3v2.3] SOURCE MP3" writes the tag
// a run writes. Output names are chosen as a run chooses them, under its layout and
// existing-output rule, among what is on disk and the names given to earlier rows; nothing is
// created. A row the run would skip has no line. Under a layout with folders each line makes its
// own first ("mkdir -p … && "), so that the lines can run anywhere, in any order. A path named
// twice is one row, as on the list. Each line goes to writeLine as soon as it is made, so that a plan
// of any length holds no more than one line at a time.
void planLines(const LarkwaveAppDelegate& controller, const QList<encoding::RowPlace>& rows,
               const std::function<void(const QString& line)>& writeLine);

// larkwave-cli --write-tag SOURCE MP3: the source's tags written into the MP3 in the ID3 version
// a run would use. The exit status, and a line on err saying why it failed.
int writeTagStep(const CliOptions& options, std::FILE* err);

} // namespace cli
