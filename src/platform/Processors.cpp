// The processors this process may run on.
#include "platform/Processors.h"

#include <sched.h>
#include <unistd.h>

namespace platform {

int processorCount()
{
    // The affinity mask, not the machine's count: under taskset or a container's CPU set only
    // those processors are ours.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

} // namespace platform
