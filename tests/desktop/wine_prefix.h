// Wine prefixes for programs started side by side: a copy of a made prefix for each, so that
// each has a wineserver of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace xtest {

// Copies a Wine prefix: its files as hard links, as Wine only reads them, its registry files as
// copies of their own, as the wineserver rewrites them.
void CopyWinePrefix(const std::filesystem::path& from, const std::filesystem::path& to);

// The environment changes that run Wine in the prefix, quietly (but for the message that a
// process could not start) and without the .NET and HTML engines (nothing here needs them, and
// their installers would ask).
std::vector<std::string> WineEnvironment(const std::filesystem::path& prefix);

}  // namespace xtest
