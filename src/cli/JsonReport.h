// The run told as JSON events on standard output, one line each, flushed as they happen.
#pragma once

#include "cli/RunReport.h"

#include <cstdio>

namespace cli {

class JsonReport : public RunReport {
public:
    // The stream is borrowed: nothing here closes it, so it must stay open while events are
    // written. One other than standard output must also be given to noteErrorsOf, or its failed
    // writes are not counted.
    explicit JsonReport(std::FILE* out) : out_(out) {}

    void adding(qsizetype, qsizetype) override {}
    void added(int row, const FileEntry& entry) override;
    void notAdded(const intake::NotAddedFile& file) override;
    void skipped(const QString& folder, int count) override;
    void refused(const QString& reason) override;
    void runStarted(int, const QString&) override {}
    void statusChanged(int row, const FileEntry& entry, const RowStatus& status) override;
    void stopping(int) override {}
    void paused() override;
    void resumed() override;
    void finished(const encoding::RunSummary& summary, const QList<RowResult>& rows, const QString& outputDir) override;
    void removed(const QString& path) override;
    // Must stay clear of write(), whose fwrite would wait for a stream lock the UI thread may be
    // holding.
    void abandoned() override {}

private:
    void write(const QByteArray& line);

    std::FILE* out_;
};

} // namespace cli
