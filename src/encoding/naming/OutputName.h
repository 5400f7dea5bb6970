// An output's name from its source's, and whether a name is free on disk.
#pragma once

#include <QString>

namespace encoding {

// The last component of path without its extension: "/in/live.set.flac" gives "live.set",
// "/in/track" gives "track". A leading dot starts a hidden name, not an extension.
QString baseName(const QString& path);

// Whether anything is at path: a file, a folder, or a link, even one that leads nowhere (the
// encoder would write through it).
bool isPathTaken(const QString& path);

} // namespace encoding
