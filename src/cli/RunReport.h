// What larkwave-cli tells the user about a run: human text or JSON events, behind one interface.
#pragma once

#include "cli/ExitStatus.h"
#include "cli/JsonEvents.h"
#include "intake/AddingFiles.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdio>

class FileEntry;
struct RowStatus;

namespace cli {

// Every call but abandoned() comes on the UI thread, in the order the UI thread applies the changes.
class RunReport {
public:
    virtual ~RunReport() = default;

    // Before each file is probed, and once more with done == total when adding is over.
    virtual void adding(qsizetype done, qsizetype total) = 0;
    virtual void added(int row, const FileEntry& entry) = 0;
    virtual void notAdded(const intake::NotAddedFile& file) = 0;
    // Files inside a folder that were not media, counted once the batch is over.
    virtual void skipped(const QString& folder, int count) = 0;
    // The run will not start (an output folder that cannot be used), for the reason given; it
    // has been said on standard error already.
    virtual void refused(const QString& reason) = 0;
    // The run starts with its rows, or with 0 when it takes each row as soon as it is added.
    virtual void runStarted(int rows, const QString& outputDir) = 0;
    // Every change of a row's status, as the run tells it, the waiting status each row starts with included.
    virtual void statusChanged(int row, const FileEntry& entry, const RowStatus& status) = 0;
    // An MP3 the run removed, its source gone (a prune), before the end.
    virtual void removed(const QString& path) = 0;
    // A first signal (its number, or 0 when there was none): the run, or the adding, is being stopped.
    virtual void stopping(int signal) = 0;
    // The run was held by Ctrl-Z (SIGTSTP), just before larkwave-cli stops itself, and goes on
    // again after fg or bg (SIGCONT).
    virtual void paused() = 0;
    virtual void resumed() = 0;
    // The batch's end: its rows counted, every row with its status in list order, and where the
    // outputs went.
    virtual void finished(const encoding::RunSummary& summary, const QList<RowResult>& rows, const QString& outputDir) = 0;
    // A second signal, on the thread that watches for signals, which the UI thread may be writing
    // at the same moment: the process ends right after. Must not take stdio's locks.
    virtual void abandoned() = 0;

    // The errno of the first line or event that could not be written to standard output (a full
    // disk, a closed descriptor), 0 while all went out. The run goes on regardless.
    int outputError() const { return outputError_.load(); }
    void noteOutputError(int error);
    // A stream besides standard output whose failures count as the output's (an event file).
    void noteErrorsOf(std::FILE* stream) { notedStream_ = stream; }

protected:
    // Writes bytes whole to stream and flushes it; a failure on the standard output is noted.
    void writeOut(std::FILE* stream, const QByteArray& bytes);

private:
    std::atomic<int> outputError_{0};
    std::FILE* notedStream_ = nullptr;
};

// Writes bytes whole and flushes; false when they did not all go out, errno then saying why.
bool writeWhole(std::FILE* stream, const QByteArray& bytes);

} // namespace cli
