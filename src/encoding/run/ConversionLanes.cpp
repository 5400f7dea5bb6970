// The number of encoders a run keeps going.
#include "encoding/run/ConversionLanes.h"


#include <algorithm>

#include <sched.h>
#include <unistd.h>

namespace encoding {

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

std::optional<int> conversionsWanted(const std::optional<QString>& stored)
{
    if (!stored)
        return std::nullopt;
    bool ok = false;
    const int value = stored->trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

int conversionsAtOnce(std::optional<int> wanted, int processors)
{
    if (!wanted || *wanted < 0)
        return 1;
    return *wanted == 0 ? std::max(processors, 1) : *wanted;
}

} // namespace encoding
