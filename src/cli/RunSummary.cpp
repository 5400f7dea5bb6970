// Counting a run's results.
#include "cli/RunSummary.h"

#include <algorithm>

namespace cli {

namespace {

// Derives a run's totals and exit status from its list of rows, counting afresh at each call, so
// the figures follow rows without stored counters.
int count(const QList<RowResult>& rows, RowStatus::State state)
{
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [&](const RowResult& row) { return row.status.state == state; }));
}

} // namespace

int RunSummary::successful() const
{
    return count(rows, RowStatus::State::Successful);
}

int RunSummary::failed() const
{
    return count(rows, RowStatus::State::Failed);
}

int RunSummary::skipped() const
{
    return count(rows, RowStatus::State::Skipped);
}

int RunSummary::notConverted() const
{
    // The remainder covers rows in no end state: 5 rows with 2 successful, 1 failed and 1 skipped
    // leave 1.
    return static_cast<int>(rows.size()) - successful() - failed() - skipped();
}

ExitStatus exitStatus(const RunSummary& summary)
{
    // Interruption outranks failure: a stopped run with failed rows still gives 130.
    if (summary.interrupted)
        return kExitInterrupted;
    if (summary.notAdded > 0 || summary.successful() + summary.skipped() != summary.rows.size())
        return kExitSomeFailed;
    return kExitSuccess;
}

} // namespace cli
