// Whole-number rules of the forms toolkit: how it rounds, divides and reads numbers from text.
// Every quirk here is the old toolkit's, and the program relies on each of them.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace forms {

// Added to a number below 2^51 in size, 1.5 * 2^52 leaves the sum no bits for a fraction (it
// stays between 2^52 and 2^53), so the sum is rounded to a whole number the way every sum is
// rounded: to the nearest, halves to even. Taking it away again gives the rounded number.
constexpr double kRoundingShift = 0x1.8p52;

// Nearest whole number, a half going to the even neighbour (22.5 -> 22, 37.5 -> 38, -2.5 -> -2).
inline double RoundHalfEven(double x) {
  const double a = std::fabs(x);
  if (a < 0x1p51) {
    // The sign comes back after, so that -0.3 gives -0 as rounding it directly would.
    return std::copysign((a + kRoundingShift) - kRoundingShift, x);
  }
  if (a < 0x1p52) {  // still room for a half
    if (a - std::trunc(a) == 0.5) return 2.0 * std::round(x / 2.0);
    return std::round(x);
  }
  return x;  // whole already, or not a number, or infinite
}

// A number made whole as a 32-bit signed integer. The old toolkit stops with an overflow error
// outside the 32-bit range; we saturate instead, since no caller can handle an error.
inline std::int32_t CLng(double x) {
  // Whatever rounds into the 32-bit range is rounded as RoundHalfEven does (the sign of a zero
  // does not matter here); beyond it, and at the halves that round out of it, the ends.
  if (x > -2147483648.5 && x < 2147483647.5) return static_cast<std::int32_t>((x + kRoundingShift) - kRoundingShift);
  if (std::isnan(x)) return 0;
  return x > 0 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
}

// The toolkit's integer division "a \ b": both operands are made whole first, then the quotient
// is truncated toward zero (-20 \ 15 = -1, 22.5 \ 15 = 1). A zero divisor gives 0 here, where the
// old toolkit would stop with an error; no caller divides by anything but a screen factor.
inline std::int32_t IntDiv(double a, double b) {
  const std::int32_t num = CLng(a);
  const std::int32_t den = CLng(b);
  if (den == 0) return 0;
  // The one quotient beyond 32 bits: -2^31 \ -1.
  if (den == -1) return num == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -num;
  return num / den;  // C++ truncates toward zero
}

// The number a text begins with, or 0 when it does not begin with one: leading blanks, then an
// optional sign, digits with an optional fraction and an optional exponent. "12abc" is 12,
// " -3.5" is -3.5, "abc" and "" are 0. Anything after the number is ignored.
inline double Val(std::string_view text) {
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (at(i) == ' ' || at(i) == '\t' || at(i) == '\r' || at(i) == '\n') ++i;
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = at(i++) == '-';
  const std::size_t begin = i;
  while (digit(at(i))) ++i;
  const std::size_t wholeEnd = i;
  std::size_t fraction = i;
  if (at(i) == '.') {
    fraction = ++i;
    while (digit(at(i))) ++i;
  }
  const std::size_t fractionEnd = i;
  if (wholeEnd == begin && fractionEnd == fraction) return 0.0;
  std::int64_t exponent = 0;  // kept within +-10^15, far beyond any double, so it cannot overflow
  if (at(i) == 'e' || at(i) == 'E') {
    std::size_t j = i + 1;
    bool minus = false;
    if (at(j) == '+' || at(j) == '-') minus = at(j++) == '-';
    if (digit(at(j))) {
      constexpr std::int64_t kFar = 1'000'000'000'000'000;
      for (; digit(at(j)); ++j) exponent = std::min<std::int64_t>(exponent * 10 + (at(j) - '0'), kFar);
      if (minus) exponent = -exponent;
      i = j;
    }
  }
  // A whole number of up to 15 digits is exact as a double: read it without from_chars.
  if (fractionEnd == wholeEnd && i == wholeEnd && wholeEnd - begin <= 15) {
    std::int64_t whole = 0;
    for (std::size_t k = begin; k < wholeEnd; ++k) whole = whole * 10 + (text[k] - '0');
    const double value = static_cast<double>(whole);
    return negative ? -value : value;
  }
  // from_chars reads the plain decimal form without looking at the C locale.
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data() + begin, text.data() + i, value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Too large or too small: the power of ten of the first digit that is not 0 tells which
    // ("0.000...1" and "1000...e-5" both have an exponent that alone would mislead).
    std::int64_t power = 0;
    const std::size_t lead = text.find_first_not_of('0', begin);
    if (lead < wholeEnd) {
      power = static_cast<std::int64_t>(wholeEnd - lead) - 1;
    } else {
      const std::size_t first = text.find_first_not_of('0', fraction);
      power = -static_cast<std::int64_t>(std::min(first, fractionEnd) - fraction) - 1;
    }
    value = power + exponent < 0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

// A number as text, as the toolkit writes it: whole numbers without a fraction ("1", "-15"),
// others in their shortest exact form ("1.5").
inline std::string CStr(double x) {
  char buffer[32];
  if (x == std::trunc(x) && std::fabs(x) < 1e15) {
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(x));
    (void)error;
    return std::string(buffer, end);
  }
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

}  // namespace forms
