// How many files a run converts at once, from the stored setting and the machine's processors.
#pragma once

#include <QString>

#include <optional>

namespace encoding {

// The number of processors this process may run on.
int processorCount();

// The stored text of "SimultaneousConversions" as a wish: nullopt when it is absent or not a
// whole number.
std::optional<int> conversionsWanted(const std::optional<QString>& stored);

// How many encoders run at once for a wish: none or a negative one gives 1, 0 one per processor,
// and more than processors is cut to processors.
int conversionsAtOnce(std::optional<int> wanted, int processors);

} // namespace encoding
