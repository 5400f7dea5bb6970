// What a finished (or interrupted) run comes to: its rows' results and larkwave-cli's exit status.
#pragma once

#include "cli/JsonEvents.h"

#include <QList>
#include <QString>

namespace cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitSomeFailed = 1,
    kExitUsage = 2,
    kExitInterrupted = 130,
};

struct RunSummary {
    QString outputDir;
    // Every row in list order; a row the run did not reach has an empty status.
    QList<RowResult> rows;
    int notAdded = 0;
    bool interrupted = false;

    int successful() const;
    int failed() const;
    // Found already converted; a success for the exit status.
    int skipped() const;
    int notConverted() const;
};

ExitStatus exitStatus(const RunSummary& summary);

} // namespace cli
