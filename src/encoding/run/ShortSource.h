// Telling a source that ended early: the encoder's last running time against the row's duration.
#pragma once

#include <QString>

#include <optional>

namespace encoding {

// "0:40", "2:00", "1:02:05": whole seconds as a clock shows them.
QString clockText(qint64 seconds);

// The warning of a row whose encoder succeeded but stopped well short of the length the row was
// given ("the source ended at 0:40 of 2:00"): below 98 % of durationSeconds and more than a
// second short. The file was cut or overwritten after it was timed, or its header promises more
// than it holds. Empty when it ended where it should, or when the encoder reported no time.
QString shortSourceWarning(std::optional<double> endedAt, qint64 durationSeconds);

} // namespace encoding
