// larkwave-cli's exit status, and the one a finished (or interrupted) batch comes to.
#pragma once

#include "encoding/run/RunSummary.h"

namespace cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitSomeFailed = 1,
    kExitUsage = 2,
    kExitInterrupted = 130,
};

// Interrupted for a stopped batch; a success only when every file became a row that converted
// or was found already converted.
ExitStatus exitStatus(const encoding::RunSummary& summary);

} // namespace cli
