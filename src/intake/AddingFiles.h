// Adding files named on a front end's command line.
#pragma once

#include <QString>
#include <QStringList>

namespace intake {

// The paths that arguments name, in their order: a relative one joined to workingDirectory, an
// absolute one as given. Nothing is resolved or tidied ("..", "//" stay), so the list holds what
// the user typed, as the open dialog would hand it over. Empty arguments name nothing and are left out.
QStringList commandLinePaths(const QStringList& arguments, const QString& workingDirectory);

} // namespace intake
