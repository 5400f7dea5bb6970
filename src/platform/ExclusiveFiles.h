// Creating and renaming files without ever replacing one that is there: the two steps that make a name ours.
#pragma once

#include <QString>

namespace platform {

// Creates an empty file at path, failing if anything is there, even a link that leads nowhere.
// 0, or the errno (EEXIST when the name is taken).
int createExclusively(const QString& path);

// Renames from to to, failing with EEXIST if anything is at to. Where the file system cannot
// rename without replacing, a hard link does it; where it has no links either (FAT and the like),
// a test of to and a plain rename, with the moment between them open. 0, or the errno.
int renameWithoutReplacing(const QString& from, const QString& to);

} // namespace platform
