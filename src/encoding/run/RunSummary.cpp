// Counting a batch's rows.
#include "encoding/run/RunSummary.h"

namespace encoding {

// Raises one count per call, so rows(), their sum, grows by one with each status counted here.
void RunSummary::add(const RowStatus& status)
{
    switch (status.state) {
    case RowStatus::State::Waiting:
        ++waiting;
        return;
    case RowStatus::State::Converting:
        ++converting;
        return;
    case RowStatus::State::Successful:
        ++successful;
        return;
    case RowStatus::State::Failed:
        // The conditional yields the member itself, so a Failed row raises one of the two counts,
        // never both.
        ++(status.stopped ? stoppedRows : failed);
        return;
    case RowStatus::State::Skipped:
        ++skipped;
        return;
    case RowStatus::State::TagsUpdated:
        ++tagsUpdated;
        return;
    case RowStatus::State::Moved:
        ++moved;
        return;
    }
}

} // namespace encoding
