// What larkwave-cli tells the user about a run: human text or JSON events, behind one interface.
#pragma once

#include "cli/RunSummary.h"
#include "intake/AddingFiles.h"

#include <QString>

class FileEntry;

namespace cli {

// Every call but abandoned() comes on the UI thread, in the order the UI thread applies the changes.
class RunReport {
public:
    virtual ~RunReport() = default;

    // Before each file is probed, and once more with done == total when adding is over.
    virtual void adding(qsizetype done, qsizetype total) = 0;
    virtual void added(int row, const FileEntry& entry) = 0;
    virtual void notAdded(const QString& path, intake::NotAddedReason reason) = 0;
    // Files inside a folder that were not media, counted once the batch is over.
    virtual void skipped(const QString& folder, int count) = 0;
    virtual void runStarted(int rows, const QString& outputDir) = 0;
    // Every change of a row's status, the empty status of a row waiting its turn included.
    virtual void statusChanged(int row, const FileEntry& entry, const QString& status) = 0;
    // A first signal: the run is being stopped.
    virtual void stopping() = 0;
    virtual void finished(const RunSummary& summary) = 0;
    // A second signal, on the thread that watches for signals, which the UI thread may be writing
    // at the same moment: the process ends right after. Must not take stdio's locks.
    virtual void abandoned() = 0;
};

} // namespace cli
