// The text a row's status shows.
#include "app/RowStatus.h"

#include "app/FileEntry.h"

// Turns a row's state into its display text from state and percent alone; a value outside the
// enumeration drops past the switch to an empty string.
QString RowStatus::text() const
{
    switch (state) {
    case State::Waiting:
        return QString(QLatin1String(""));
    case State::Converting:
        return QStringLiteral("%1%").arg(percent);
    case State::Successful:
        return FileEntry::kSuccessful;
    case State::Failed:
        return FileEntry::kFailed;
    case State::Skipped:
        return FileEntry::kSkipped;
    }
    return {};
}
