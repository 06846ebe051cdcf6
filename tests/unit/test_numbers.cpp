// The forms toolkit's whole-number rules: banker's rounding, CLng, the "\" division and Val.
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/forms/numbers.h"

namespace {

// Checks four number functions with tables of named rows, each row holding inputs and the exact
// result wanted. A parameterized test runs once per row, and the row's name becomes part of the
// test name, so a failure points to its row. The functions build on one rule: halves go to the
// even neighbour, which CLng and IntDiv then combine with the limits of a 32-bit integer. Cases
// that do not fit a table, such as a NaN result, have tests of their own. The last test chains Val
// into CLng.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// GoogleTest wants a std::string from a name generator. Row names must be unique within their
// table and hold only letters and digits, or the suite is rejected.
std::string RowName(const char* name) { return name; }

// --- RoundHalfEven -----------------------------------------------------------------------------

struct RoundCase {
  const char* name;
  double x;
  double expected;
};
void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }  // the row name in test listings

// Ties are exact in binary, so 2.5 must give 2 and 3.5 must give 4. LargestBelowHalf rules out
// floor(x + 0.5): that sum already rounds to 1.0 and would give 1 instead of 0. Near 2^51 doubles
// still hold halves, so ties must work there too. The literal 9007199254740993.0 has no double of
// its own and becomes 9007199254740992.0 before the call.
const RoundCase kRoundCases[] = {
    {"Zero", 0.0, 0.0},
    {"HalfToZero", 0.5, 0.0},
    {"OneAndHalfToTwo", 1.5, 2.0},
    {"TwoAndHalfToTwo", 2.5, 2.0},
    {"ThreeAndHalfToFour", 3.5, 4.0},
    {"TwentyTwoAndHalf", 22.5, 22.0},
    {"ThirtySevenAndHalf", 37.5, 38.0},
    {"MinusHalf", -0.5, 0.0},
    {"MinusOneAndHalf", -1.5, -2.0},
    {"MinusTwoAndHalf", -2.5, -2.0},
    {"BelowHalf", 2.4999999, 2.0},
    {"AboveHalf", 2.5000001, 3.0},
    {"LargestBelowHalf", 0.49999999999999994, 0.0},
    {"NegativeAboveHalf", -2.6, -3.0},
    {"Whole", 7.0, 7.0},
    {"HalfJustBelowTwoToThe51", 2251799813685247.5, 2251799813685248.0},
    {"HalfJustAboveTwoToThe51", 2251799813685248.5, 2251799813685248.0},
    {"LargeHalf", 4503599627370495.5, 4503599627370496.0},
    {"BeyondFractions", 9007199254740993.0, 9007199254740992.0},
    {"Infinity", kInf, kInf},
    {"MinusInfinity", -kInf, -kInf},
};

class RoundHalfEvenTable : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundHalfEvenTable, Rounds) {
  const RoundCase& c = GetParam();
  // The comparison is exact, with no tolerance. Because -0.0 equals 0.0, the MinusHalf row accepts
  // a zero of either sign.
  EXPECT_EQ(forms::RoundHalfEven(c.x), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundHalfEvenTable, ::testing::ValuesIn(kRoundCases),
                         [](const auto& info) { return RowName(info.param.name); });

// NaN compares unequal even to itself, so a table row using EXPECT_EQ could not pass.
TEST(RoundHalfEven, NaNStaysNaN) { EXPECT_TRUE(std::isnan(forms::RoundHalfEven(kNaN))); }

// --- CLng ---------------------------------------------------------------------------------------

struct ClngCase {
  const char* name;
  double x;
  std::int32_t expected;
};
void PrintTo(const ClngCase& c, std::ostream* os) { *os << c.name; }  // the row name in test listings

// Rounding comes before the range limit: 2147483647.5 rounds to 2147483648, which is out of range
// and becomes kMax, while -2147483648.5 rounds to the even kMin and fits. Values beyond the range
// saturate instead of wrapping, and NaN gives 0.
const ClngCase kClngCases[] = {
    {"Zero", 0.0, 0},
    {"HalfToEvenDown", 22.5, 22},
    {"HalfToEvenUp", 37.5, 38},
    {"NegativeHalf", -2.5, -2},
    {"NegativeOneAndHalf", -1.5, -2},
    {"NearestUp", 2.7, 3},
    {"NearestDown", -2.2, -2},
    {"Max", 2147483647.0, kMax},
    {"MaxPlusFraction", 2147483647.4, kMax},
    {"BelowMaxHalf", 2147483646.5, 2147483646},
    {"MaxHalf", 2147483647.5, kMax},
    {"MinHalf", -2147483648.5, kMin},
    {"AboveMinHalf", -2147483647.5, kMin},  // -2147483648 is the even neighbour
    {"Min", -2147483648.0, kMin},
    {"MinMinusFraction", -2147483648.4, kMin},
    {"SaturatesHigh", 3e9, kMax},
    {"SaturatesLow", -3e9, kMin},
    {"SaturatesHuge", 1e300, kMax},
    {"SaturatesInfinity", kInf, kMax},
    {"SaturatesMinusInfinity", -kInf, kMin},
    {"NaNIsZero", kNaN, 0},
    {"HandleWithTopBit", -2147483632.0, -2147483632},
};

class ClngTable : public ::testing::TestWithParam<ClngCase> {};

TEST_P(ClngTable, MakesWhole) {
  const ClngCase& c = GetParam();
  EXPECT_EQ(forms::CLng(c.x), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClngTable, ::testing::ValuesIn(kClngCases),
                         [](const auto& info) { return RowName(info.param.name); });

// --- IntDiv: a \ b ------------------------------------------------------------------------------

struct DivCase {
  const char* name;
  double a;
  double b;
  std::int32_t expected;
};
void PrintTo(const DivCase& c, std::ostream* os) { *os << c.name; }  // the row name in test listings

const DivCase kDivCases[] = {
    {"TwentyTwoAndHalf", 22.5, 15, 1},   // 22 \ 15
    {"ThirtySevenAndHalf", 37.5, 15, 2},  // 38 \ 15
    {"MinusTwenty", -20, 15, -1},
    {"MinusTwentyNine", -29, 15, -1},
    {"TwentyNine", 29, 15, 1},
    {"Thirty", 30, 15, 2},
    {"MinusThirty", -30, 15, -2},
    {"Fourteen", 14, 15, 0},
    {"MinusFourteen", -14, 15, 0},
    {"NegativeDivisor", 29, -15, -1},
    {"BothNegative", -29, -15, 1},
    {"DivisorRounded", 30, 14.5, 2},  // 30 \ 14
    {"DivisorHalfToEven", 30, 15.5, 1},  // 30 \ 16
    {"ZeroDivisor", 29, 0, 0},
    {"DivisorRoundsToZero", 29, 0.4, 0},
    {"DivisorHalfRoundsToZero", 29, 0.5, 0},
    {"Pixels", 1234, 15, 82},
    {"ByMinusOne", 7, -1, -7},
    {"MinOverMinusOne", -2147483648.0, -1, kMax},
    {"SaturatedOperand", 1e12, 1, kMax},
};

class IntDivTable : public ::testing::TestWithParam<DivCase> {};

TEST_P(IntDivTable, Divides) {
  const DivCase& c = GetParam();
  EXPECT_EQ(forms::IntDiv(c.a, c.b), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IntDivTable, ::testing::ValuesIn(kDivCases),
                         [](const auto& info) { return RowName(info.param.name); });

// --- Val ------------------------------------------------------------------------------------------

struct ValCase {
  const char* name;
  std::string_view text;
  double expected;
};
void PrintTo(const ValCase& c, std::ostream* os) { *os << c.name; }  // the row name in test listings

// Val skips leading blanks, tabs and line ends, then takes the longest number at the front and
// ignores the rest; without a number it gives 0. An exponent counts only if digits follow it, so
// "1e+" is 1. A sign must touch its number, so "- 1" is 0.
const ValCase kValCases[] = {
    {"Digits", "12", 12},
    {"TrailingLetters", "12abc", 12},
    {"LeadingBlankNegativeFraction", " -3.5", -3.5},
    {"PlusSign", "+7", 7},
    {"Letters", "abc", 0},
    {"Empty", "", 0},
    {"Fraction", "1.5", 1.5},
    {"LeadingPoint", ".5", 0.5},
    {"TrailingPoint", "1.", 1},
    {"PointAlone", ".", 0},
    {"SignAlone", "-", 0},
    {"SignPoint", "-.", 0},
    {"Exponent", "1e3", 1000},
    {"ExponentUpper", "2E2", 200},
    {"ExponentSign", "15e-1", 1.5},
    {"ExponentPlus", "1e+2", 100},
    {"ExponentWithoutDigits", "1e", 1},
    {"ExponentSignWithoutDigits", "1e+", 1},
    {"ExponentThenLetters", "1e2x", 100},
    {"DoubleSign", "--1", 0},
    {"SignThenBlank", "- 1", 0},
    {"HandleWithTopBit", "-2147483632", -2147483632.0},
    {"HandleInTag", "-2147483632,1", -2147483632.0},
    {"BlanksBothSides", "  42  ", 42},
    {"TabsAndNewlines", "\t\r\n42", 42},
    {"StopsAtBlank", "4 2", 4},
    {"StopsAtSecondPoint", "1.2.3", 1.2},
    {"StopsAtComma", "3,5", 3},
    {"LeadingZeros", "007", 7},
    {"NegativeZero", "-0", 0},
    {"Fifteen", "15", 15},
    {"TooSmall", "1e-400", 0},
    {"ManyDigits", "123456789012345678901234567890", 123456789012345678901234567890.0},
};

class ValTable : public ::testing::TestWithParam<ValCase> {};

TEST_P(ValTable, ReadsLeadingNumber) {
  const ValCase& c = GetParam();
  // The text is added to the message because the row's printed form is only its name.
  EXPECT_EQ(forms::Val(c.text), c.expected) << "text: \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(Cases, ValTable, ::testing::ValuesIn(kValCases),
                         [](const auto& info) { return RowName(info.param.name); });

// Val does not clamp: overflow keeps its sign as an infinity, which CLng would turn into kMax or
// kMin.
TEST(Val, TooLargeIsInfinite) {
  EXPECT_EQ(forms::Val("1e400"), kInf);
  EXPECT_EQ(forms::Val("-1e400"), -kInf);
}

// The view covers "12" but the array goes on with "345", so a parser that ran on to the ending NUL
// would return 12345.
TEST(Val, OnlyTheViewIsRead) {
  const char text[] = "12345";
  EXPECT_EQ(forms::Val(std::string_view(text, 2)), 12);
}

// The first two lines together pin the rule: truncation would turn 1.5 into 1, and rounding halves
// away from zero would turn 2.5 into 3.
TEST(Val, StoredChoiceMadeWhole) {  // a stored text taken as a number and rounded, halves to even
  EXPECT_EQ(forms::CLng(forms::Val("2.5")), 2);
  EXPECT_EQ(forms::CLng(forms::Val("1.5")), 2);
  EXPECT_EQ(forms::CLng(forms::Val(" 3 ")), 3);
}

}  // namespace
