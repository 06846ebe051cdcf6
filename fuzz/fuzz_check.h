// The one way a fuzz target reports a broken rule: a message and an abort, so that libFuzzer
// keeps the input that led there as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void Check(bool ok, const char* target, const char* rule) {
  if (ok) return;
  std::fprintf(stderr, "%s: broken rule: %s\n", target, rule);
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz
