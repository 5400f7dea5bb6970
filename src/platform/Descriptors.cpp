// The room left under the limit on open descriptors.
#include "platform/Descriptors.h"

#include <algorithm>

#include <dirent.h>
#include <sys/resource.h>

#include <limits>

namespace platform {

std::optional<int> descriptorsLeft()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return std::nullopt;
    // The listing's own descriptor is among the entries; it closes with it.
    long open = -1;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] != '.')
            ++open;
    }
    ::closedir(fds);
    const rlim_t most = limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<int>::max() : limit.rlim_cur;
    const long left = static_cast<long>(std::min<rlim_t>(most, std::numeric_limits<int>::max())) - std::max(open, 0L);
    return static_cast<int>(std::max(left, 0L));
}

} // namespace platform
