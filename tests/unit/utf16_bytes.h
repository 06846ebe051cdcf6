// The bytes of a UTF-16 file, for fixtures: the units of a text (its byte-order mark included,
// where a case wants one) in little-endian or big-endian order.
#pragma once

#include <string>
#include <string_view>

namespace qtest {

inline std::string Le(std::u16string_view units) {
  std::string bytes;
  for (const char16_t u : units) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  return bytes;
}

inline std::string Be(std::u16string_view units) {
  std::string bytes;
  for (const char16_t u : units) bytes += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
  return bytes;
}

}  // namespace qtest
