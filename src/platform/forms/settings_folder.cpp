#include "platform/forms/settings_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace forms {

namespace {

// The user's configuration folder, as the XDG base directory rules name it.
std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;  // a relative value is to be ignored
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) {
    const passwd* user = getpwuid(getuid());
    home = user && user->pw_dir ? user->pw_dir : "";
  }
  std::string folder = home;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + ".config";
}

// Creates a folder and any missing parents, each with mode 0700; existing ones are left as they are.
void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

}  // namespace

std::string WritableFolderOr(const std::string& folder, const std::string& appFolderName) {
  if (access(folder.c_str(), W_OK) == 0) return folder;
  const std::string config = ConfigHome() + "/" + appFolderName;
  MakeFolders(config);
  return config;
}

}  // namespace forms
