// The exit status a batch comes to.
#include "cli/ExitStatus.h"

namespace cli {

ExitStatus exitStatus(const encoding::RunSummary& summary)
{
    if (summary.stopped)
        return kExitInterrupted;
    if (summary.notAdded > 0 || summary.succeeded() != summary.rows())
        return kExitSomeFailed;
    return kExitSuccess;
}

} // namespace cli
