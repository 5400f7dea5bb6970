// Counting a run's results.
#include "cli/RunSummary.h"

#include "app/FileEntry.h"

#include <algorithm>

namespace cli {

namespace {

int count(const QList<RowResult>& rows, const QString& status)
{
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [&](const RowResult& row) { return row.status == status; }));
}

} // namespace

int RunSummary::successful() const
{
    return count(rows, FileEntry::kSuccessful);
}

int RunSummary::failed() const
{
    return count(rows, FileEntry::kFailed);
}

int RunSummary::notConverted() const
{
    return static_cast<int>(rows.size()) - successful() - failed();
}

ExitStatus exitStatus(const RunSummary& summary)
{
    if (summary.interrupted)
        return kExitInterrupted;
    if (summary.notAdded > 0 || summary.successful() != summary.rows.size())
        return kExitSomeFailed;
    return kExitSuccess;
}

} // namespace cli
