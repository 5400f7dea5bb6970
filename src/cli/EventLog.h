// A run's JSON events written to a file of its own as well: what a plan's record or a shard leaves for --summarize.
#pragma once

#include "cli/JsonReport.h"
#include "cli/RunReport.h"

#include <QString>

#include <cstdio>
#include <memory>

namespace cli {

class EventLog {
public:
    // path opened for writing, its folder made when missing, and emptied once no other
    // larkwave-cli writes it: a second run of one record (a retry while the first still runs)
    // waits for the first to end, so the file always holds one run's events whole. nullptr, with
    // the reason in error, when it cannot be opened.
    static std::unique_ptr<EventLog> open(const QString& path, QString* error);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    RunReport& report() { return report_; }
    // The errno of the first event that could not be written, 0 while all went in.
    int error() const { return report_.outputError(); }

private:
    explicit EventLog(std::FILE* file);

    std::FILE* file_;
    JsonReport report_;
};

// Tells two reports the same things, in the same order: the one the user reads, and the event
// file's. The first one's output errors are the run's; the second keeps its own.
class TeeReport : public RunReport {
public:
    TeeReport(RunReport& first, RunReport& second) : first_(first), second_(second) {}

    void adding(qsizetype done, qsizetype total) override;
    void added(int row, const FileEntry& entry) override;
    void notAdded(const intake::NotAddedFile& file) override;
    void skipped(const QString& folder, int count) override;
    void refused(const QString& reason) override;
    void runStarted(int rows, const QString& outputDir) override;
    void statusChanged(int row, const FileEntry& entry, const RowStatus& status) override;
    void removed(const QString& path) override;
    void stopping(int signal) override;
    void paused() override;
    void resumed() override;
    void finished(const encoding::RunSummary& summary, const QList<RowResult>& rows, const QString& outputDir) override;
    void abandoned() override;

    int firstError() const { return first_.outputError(); }

private:
    RunReport& first_;
    RunReport& second_;
};

} // namespace cli
