/*
 * Joins and splits path strings here and leaves every disk check and folder creation to host.
 */
#include "platform/forms/settings_folder.h"

#include "platform/host/file.h"

namespace forms {

std::string WritableFolderOr(const std::string& folder, const std::string& appFolderName) {
  if (host::IsWritableFolder(folder)) return folder;
  std::string config = host::UserConfigFolder();
  // An empty config gets no separator, so the result stays relative, not under the root.
  if (!config.empty() && config.back() != host::kPathSeparator) config += host::kPathSeparator;
  return config + appFolderName;
}

bool MakeFolderFor(const std::string& file) {
  const std::string folder = host::FolderOf(file);
  // A bare file name has no folder to make, which counts as success.
  return folder.empty() || host::MakeFolders(folder);
}

}  // namespace forms
