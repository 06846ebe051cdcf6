/*
 * Makes a private prefix in two steps, links first and registry copies second, and names the
 * variables for it.
 */
#include "wine_prefix.h"

namespace xtest {

namespace fs = std::filesystem;

void CopyWinePrefix(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks);
  for (const fs::directory_entry& e : fs::directory_iterator(to))
    if (e.path().extension() == ".reg") {
      // copy_file refuses an existing target, so the hard link goes first; the source file keeps
      // its data.
      fs::remove(e.path());
      fs::copy_file(from / e.path().filename(), e.path());
    }
}

std::vector<std::string> WineEnvironment(const fs::path& prefix) {
  return {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all,err+virtual", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

}  // namespace xtest
