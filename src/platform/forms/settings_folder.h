// Where a program keeps its settings file: beside itself when it can write there, otherwise in
// the user's configuration folder.
#pragma once

#include <string>

namespace forms {

// Returns `folder` when this process may write in it (access with W_OK). Otherwise returns the
// folder `appFolderName` inside the user's configuration folder: $XDG_CONFIG_HOME when it is set
// to an absolute path, else $HOME/.config (the home folder from the password database when HOME
// is not set), creating both folders with mode 0700 when they are missing. The folder is returned
// even if it cannot be created; writing a file there then fails as it would have beside the program.
std::string WritableFolderOr(const std::string& folder, const std::string& appFolderName);

}  // namespace forms
