// The output folder: what a stored "OutputDir" names, and whether a run can write there.
#pragma once

#include <QString>

namespace app {

// The folder a stored value names: "~" and a leading "~/" stand for home; any other value is
// taken as it is when it is a full path. Empty when the value names no folder that could be
// used (empty, relative, or "~" with no home), so that the default folder is used instead.
QString expandOutputDir(const QString& stored, const QString& home);

// Why a run cannot write into folder, creating it (with its parents) when it is missing; empty
// when it can. "… is a file", "… cannot be created", "… cannot be written to".
QString outputDirProblem(const QString& folder);

} // namespace app
