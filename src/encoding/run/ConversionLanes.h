// How many files a run converts at once, from the stored setting and the processors.
#pragma once

#include <QString>

#include <optional>

namespace encoding {

// The stored text of "SimultaneousConversions" as a wish: nullopt when it is absent or not a
// whole number.
std::optional<int> conversionsWanted(const std::optional<QString>& stored);

// How many encoders run at once for a wish: none or a negative one gives 1, 0 one per processor,
// and any other number as many as asked, past the processors too (as xargs -P runs them): 16
// files on 15 processors then end together, rather than the last one starting when the rest end.
int conversionsAtOnce(std::optional<int> wanted, int processors);

} // namespace encoding
