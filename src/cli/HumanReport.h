// The run told to a person: a live display on a terminal, plain lines when the output is a pipe.
#pragma once

#include "cli/RunReport.h"

#include <QMap>
#include <QString>

#include <atomic>
#include <cstdio>

namespace cli {

// text with every control character shown as "?", so that a file name cannot move the cursor,
// clear the screen or end a line early.
QString printable(const QString& text);

// The columns text takes on a terminal: wide characters count two, combining marks none.
int displayWidth(const QString& text);

// text cut to at most columns, with "…" in the middle where something was cut out.
QString elideMiddle(const QString& text, int columns);

// "Successful  /in/a.wav": the line of a row that has ended, and after a colon its reason or
// warning when it has one ("Failed      /in/x.wav: No space left on device").
QString rowLine(const QString& status, const QString& fileName, const QString& note = {});

// "Finished: 2 Successful, 1 Failed; output folder: /out", with the rows skipped as already
// converted, the rows not converted and the files not added when there are any.
QString summaryLine(const encoding::RunSummary& summary, const QString& outputDir);

// "larkwave-cli: stopping the run (SIGTERM); a second SIGTERM or Ctrl-C ends at once": what a first
// signal does, naming the signal that came (0 for none) and what would end the run at once.
QString stoppingLine(int signal);

// The live line: the row being converted, its percentage and the totals, fitted to columns.
struct LiveState {
    int rows = 0;
    int successful = 0;
    int failed = 0;
    int skipped = 0;
    int updated = 0; // tags updated or moved, without an encoder
    int currentRow = -1; // none between rows; with several at once, the first in the list
    QString currentTitle;
    QString percent;
    int converting = 0; // rows being converted now
    bool stopping = false;
    // While files are probed: how many of how many.
    qsizetype addingDone = -1;
    qsizetype addingTotal = 0;
};
QString liveLine(const LiveState& state, int columns);

class HumanReport : public RunReport {
public:
    // live: redraw one line in place (a terminal); otherwise write only whole lines (a pipe or file).
    HumanReport(std::FILE* out, std::FILE* err, bool live);

    void adding(qsizetype done, qsizetype total) override;
    void added(int row, const FileEntry& entry) override;
    void notAdded(const intake::NotAddedFile& file) override;
    void skipped(const QString& folder, int count) override;
    // Already said on standard error.
    void refused(const QString&) override {}
    void runStarted(int rows, const QString& outputDir) override;
    void statusChanged(int row, const FileEntry& entry, const RowStatus& status) override;
    void stopping(int signal) override;
    void paused() override;
    void resumed() override;
    void finished(const encoding::RunSummary& summary, const QList<RowResult>& rows, const QString& outputDir) override;
    void removed(const QString& path) override;
    void abandoned() override;

private:
    void writeLine(std::FILE* stream, const QString& line);
    void redrawLive();
    void clearLive();

    std::FILE* out_;
    std::FILE* err_;
    const bool live_;
    LiveState state_;
    // The rows being converted, in list order: their titles and last percentages.
    struct Converting {
        QString title;
        QString percent;
    };
    QMap<int, Converting> converting_;
    // Columns the live line now takes; read by abandoned() on another thread.
    std::atomic<int> liveWidth_{0};
};

// The width of the terminal on fd, or 80 when it does not say.
int terminalColumns(int fd);

} // namespace cli
