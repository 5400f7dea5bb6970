// How many more files this process may open before the system refuses it one.
#pragma once

#include <optional>

namespace platform {

// The soft limit on open descriptors less those open now; nullopt when either cannot be read.
// A snapshot: other threads open and close descriptors meanwhile.
std::optional<int> descriptorsLeft();

} // namespace platform
