// The number of encoders a run keeps going.
#include "encoding/run/ConversionLanes.h"

#include <algorithm>

namespace encoding {

std::optional<int> conversionsWanted(const std::optional<QString>& stored)
{
    if (!stored)
        return std::nullopt;
    bool ok = false;
    // Empty text, "2.5" and a number past int's range all leave ok false, so each reads as no
    // wish.
    const int value = stored->trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

int conversionsAtOnce(std::optional<int> wanted, int processors)
{
    if (!wanted || *wanted < 0)
        return 1;
    // With 0 wanted and a processor count of 0, max(0, 1) still gives one.
    return *wanted == 0 ? std::max(processors, 1) : *wanted;
}

} // namespace encoding
