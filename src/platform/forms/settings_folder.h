// Where a program keeps its settings file: beside itself when it can write there, otherwise in
// the user's configuration folder. Nothing is created until the file is written.
#pragma once

#include <string>

namespace forms {

// Returns `folder` when this process may write in it. Otherwise returns the folder `appFolderName`
// inside the user's configuration folder (host::UserConfigFolder: $XDG_CONFIG_HOME or
// ~/.config on POSIX systems, %APPDATA% on Windows), whether it exists or not; it creates nothing.
std::string WritableFolderOr(const std::string& folder, const std::string& appFolderName);

// Makes the folder that is to hold the settings file `file`, with any missing parents, each
// readable only by the user; folders that exist are left as they are. Called before a write, so
// that a program that only reads its settings leaves no folder behind. False when the folder is
// not there afterwards (the write then fails as it would have anyway).
bool MakeFolderFor(const std::string& file);

}  // namespace forms
