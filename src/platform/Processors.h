// How many processors this process may run on: what runs and adding files keep busy at once.
#pragma once

namespace platform {

// The processors of the process's affinity mask (taskset, a container's CPU set), else those
// online; at least 1.
int processorCount();

} // namespace platform
