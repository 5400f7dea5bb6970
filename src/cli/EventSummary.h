// `larkwave-cli --summarize`: the event files of a run's records or shards, from any number of hosts, read as one run.
#pragma once

#include "cli/JsonEvents.h"
#include "encoding/run/RunSummary.h"
#include "intake/AddingFiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace cli {

// One event file, by its name, and what it holds.
struct EventFile {
    QString path;
    QByteArray contents;
};

struct EventSummary {
    encoding::RunSummary summary;
    // Each source once, in the order the files first named it, with the best end any file gave
    // it: a row converted or skipped by one host counts so even if another failed it (a retry
    // that did what the first try could not). A row whose events end before the row did (its run
    // killed) stays Converting or Waiting, with the event file in its reason.
    QList<RowResult> rows;
    // Each file not added, once.
    QList<intake::NotAddedFile> notAdded;
    // The output folder the runs named: their common folder.
    QString outputDir;
    // What could not be read, each a line: "<file>: <why>"; a run refused before it started.
    QStringList problems;
};

// The files read as one run. A line that is not a whole event is a problem, unless it is the
// last line of its file and was cut short.
EventSummary summarizeEventFiles(const QList<EventFile>& files);

// Reads the files, writes the summary as a run writes it to a pipe (a line for every failure and
// every warning, with its source, then the summary line; the files not added and the problems on
// err) and gives the exit status that run would have: 130 when a run was stopped, 1 when a row
// failed or was not converted, a file was not added, or a file could not be read; else 0.
int summarizeEvents(const QStringList& paths, std::FILE* out, std::FILE* err);

} // namespace cli
