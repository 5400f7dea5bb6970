// The short-source warning.
#include "encoding/run/ShortSource.h"

#include <algorithm>
#include <cmath>

namespace encoding {

QString clockText(qint64 seconds)
{
    // A negative length is shown as 0:00.
    seconds = std::max<qint64>(0, seconds);
    const qint64 hours = seconds / 3600;
    // Minutes past the whole hours: 3725 seconds are 62 minutes, 62 % 60 leaves 2, giving 1:02:05.
    const qint64 minutes = seconds / 60 % 60;
    const QString tail = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(tail);
    return QStringLiteral("%1:%2").arg(minutes).arg(tail);
}

QString shortSourceWarning(std::optional<double> endedAt, qint64 durationSeconds)
{
    if (!endedAt || durationSeconds <= 0)
        return {};
    const double duration = static_cast<double>(durationSeconds);
    // Both limits must be passed. Of 120 s, 118 is not below 117.6; of 10 s, 9.5 is below 9.8 but
    // only half a second short.
    if (!(*endedAt < 0.98 * duration && duration - *endedAt > 1.0))
        return {};
    return QStringLiteral("the source ended at %1 of %2")
        .arg(clockText(std::llround(*endedAt)), clockText(durationSeconds));
}

} // namespace encoding
