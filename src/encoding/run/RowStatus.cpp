// The text a row's status shows.
#include "encoding/run/RowStatus.h"

QString RowStatus::text() const
{
    switch (state) {
    case State::Waiting:
        return QString(QLatin1String(""));
    case State::Converting:
        return QStringLiteral("%1%").arg(percent);
    case State::Successful:
        return kSuccessful;
    case State::Failed:
        return kFailed;
    case State::Skipped:
        return kSkipped;
    case State::TagsUpdated:
        return kTagsUpdated;
    case State::Moved:
        return kMoved;
    }
    // Reached only if state holds a value outside the enum; with no default case above, compilers
    // can warn when a new State is left without its text.
    return {};
}
