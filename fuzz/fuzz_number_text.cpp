// Fuzzes the toolkit's whole-number rules and its reading of numbers from text: Val on any bytes,
// and RoundHalfEven, CLng, IntDiv and CStr on the numbers read and on any 64-bit patterns (NaN,
// infinities and subnormals included). UndefinedBehaviorSanitizer stops the run at a conversion
// out of range. Each result is checked against the C library's answer to the same question:
// strtod for the text's number, nearbyint (which rounds halves to even) for the rounding.
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/forms/numbers.h"

namespace {

constexpr const char* kTarget = "fuzz_number_text";

void Check(bool ok, const char* rule) { fuzz::Check(ok, kTarget, rule); }

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The number a text begins with, by the toolkit's rule (blanks, a sign, digits with a fraction, an
// exponent that counts only with digits), as the text that strtod should read; empty when the
// text begins with no number.
std::string NumberPart(std::string_view text) {
  std::size_t at = text.find_first_not_of(std::string_view(" \t\r\n"));
  if (at == std::string_view::npos) return {};
  std::string part;
  if (text[at] == '+' || text[at] == '-') part += text[at++];
  std::size_t digits = 0;
  for (; at < text.size() && Digit(text[at]); ++at, ++digits) part += text[at];
  if (at < text.size() && text[at] == '.') {
    part += text[at++];
    for (; at < text.size() && Digit(text[at]); ++at, ++digits) part += text[at];
  }
  if (digits == 0) return {};
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::string exponent = "e";
    std::size_t k = at + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) exponent += text[k++];
    const std::size_t first = k;
    for (; k < text.size() && Digit(text[k]); ++k) exponent += text[k];
    if (k > first) part += exponent;
  }
  return part;
}

double Read(const std::uint8_t* p) {
  double x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// The whole-number rules for one number, against nearbyint in the default rounding mode.
void CheckWhole(double x) {
  const double r = forms::RoundHalfEven(x);
  if (std::isnan(x)) {
    Check(std::isnan(r), "NaN rounds to NaN");
    Check(forms::CLng(x) == 0, "CLng of NaN is 0");
    return;
  }
  const double nearest = std::nearbyint(x);
  Check(r == nearest, "RoundHalfEven rounds to the nearest, halves to even");
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::int32_t expected = nearest >= 2147483647.0    ? kMax
                                : nearest <= -2147483648.0 ? kMin
                                                           : static_cast<std::int32_t>(nearest);
  Check(forms::CLng(x) == expected, "CLng rounds halves to even and saturates at the 32-bit limits");

  // A number written as text reads back as the same number.
  const std::string text = forms::CStr(x);
  Check(!text.empty(), "CStr writes something");
  if (std::isfinite(x)) Check(forms::Val(text) == x, "Val reads back what CStr writes");
}

void CheckDivision(double a, double b) {
  const std::int64_t num = forms::CLng(a), den = forms::CLng(b);
  std::int64_t expected = den == 0 ? 0 : num / den;
  if (expected > std::numeric_limits<std::int32_t>::max()) expected = std::numeric_limits<std::int32_t>::max();
  Check(forms::IntDiv(a, b) == expected, "IntDiv makes both whole, then truncates toward zero");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(std::fegetround() == FE_TONEAREST, "the rounding mode is the default one");
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const double value = forms::Val(text);
  const std::string part = NumberPart(text);
  const double expected = part.empty() ? 0.0 : std::strtod(part.c_str(), nullptr);
  Check(value == expected, "Val reads the number the text begins with, as strtod does");
  CheckWhole(value);

  // Any bit patterns, for the cases that no text reaches (NaN, exact halves at every scale).
  if (size >= 16) {
    const double a = Read(data), b = Read(data + 8);
    CheckWhole(a);
    CheckWhole(b);
    CheckDivision(a, b);
  }
  CheckDivision(value, 15.0);
  return 0;
}
