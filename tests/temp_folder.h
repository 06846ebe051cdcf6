// A new, empty folder of a test's own under the system's temporary folder, on POSIX systems and
// on Windows alike (which has no mkdtemp).
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qtest {

// <temporary folder>/<stem>-<six random letters>; made here, so no other test has it.
inline std::filesystem::path MakeTempFolder(std::string_view stem) {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::filesystem::path parent = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(stem);
    name += '-';
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    std::error_code error;
    if (std::filesystem::create_directory(parent / name, error)) return parent / name;
    if (error) throw std::runtime_error("cannot make a folder in " + parent.string() + ": " + error.message());
  }
  throw std::runtime_error("no free folder name in " + parent.string());
}

}  // namespace qtest
