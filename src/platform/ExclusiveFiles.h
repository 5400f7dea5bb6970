// Renaming files without ever replacing one that is there, renaming over one in one step, and making folders.
#pragma once

#include <QString>

namespace platform {

// Renames from to to, failing with EEXIST if anything is at to. Where the file system cannot
// rename without replacing, a hard link does it; where it has no links either (FAT and the like),
// a test of to and a plain rename, with the moment between them open. 0, or the errno.
int renameWithoutReplacing(const QString& from, const QString& to);

// Renames from to to, replacing a file at to in one step, so that to is never missing. 0, or the errno.
int renameReplacing(const QString& from, const QString& to);

// Creates the folder and its missing parents, as mkdir -p does. 0 when it is there now, or the
// errno of the step that failed (ENOTDIR when a file stands in the way).
int createFolders(const QString& path);

} // namespace platform
