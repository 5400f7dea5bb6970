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

// The folder the end of a run offers to open: the one its files went into. That is the folder the
// outputs share (the output folder, or an album's folder below it), or, when they share nothing
// but "/", the first output's folder. With no output at all it is where they would have gone:
// the sources' shared folder when each MP3 goes beside its source, else outputDir.
QString runFolder(const QStringList& outputs, const QStringList& sources, bool besideSource, const QString& outputDir);

} // namespace app
