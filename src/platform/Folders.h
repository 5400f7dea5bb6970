// Where Larkwave finds its resources and keeps its own files, after the XDG conventions.
#pragma once

#include <QString>

namespace platform {

// LARKWAVE_RESOURCES when set, else <executable's folder>/../share/larkwave.
QString resourcePath();

// HOME, else the home folder of the user's password entry; empty when there is neither.
QString homeFolder();

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share); empty when there is no home to put it in.
QString applicationSupportFolder();

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), falling back to the temporary folder.
QString configFolder();

// A temporary folder only this user can enter: $XDG_RUNTIME_DIR when it is safe to use, else a
// private folder made for this process with an unpredictable name.
QString temporaryFolder();

// applicationSupportFolder(), or temporaryFolder() when there is none, followed by "/Larkwave".
QString supportFolder();

// Creates the folder with any missing parents; a folder that exists already counts as created.
bool createFolder(const QString& path);

} // namespace platform
