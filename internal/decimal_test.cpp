/*
 * Pins down which texts ParseDecimal accepts and the exact double each one gives, mostly at the
 * edges of the range and of the syntax. A second table checks signs, which plain comparison cannot
 * see for zero.
 */
#include "internal/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace internal {
namespace {

TEST(ParseDecimal, Cases) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double max = std::numeric_limits<double>::max();
  constexpr double tiny = std::numeric_limits<double>::denorm_min();
  // An empty want means the text must be rejected. The range rows mix leading or trailing zeros
  // with the exponent: "0.0001e313" is 1e309 and overflows although its integer part is 0, while
  // "1000e-326" is 1e-323 and still representable.
  struct Case {
    const char* in;
    std::optional<double> want;
  } cases[] = {
      {"12.5", 12.5}, {"+5", 5}, {"-5", -5}, {".5", 0.5}, {"5.", 5}, {"007", 7},
      {"1e3", 1000}, {"1E-2", 0.01}, {"1e+2", 100},
      // the ends of the range, and one step past them
      {"1.7976931348623157e308", max}, {"-1.7976931348623157e308", -max}, {"1.8e308", inf}, {"-1e309", -inf},
      {"123456789e300", 1.23456789e308}, {"123456789e301", inf}, {"0.001e311", 1e308}, {"0.0001e313", inf},
      {"4.9406564584124654e-324", tiny}, {"1e-400", 0}, {"1000e-326", 1e-323}, {"0.01e-322", 0},
      {"1e99999999999999999999", inf}, {"-1e99999999999999999999", -inf}, {"1e-99999999999999999999", 0},
      {"0e99999999999999999999", 0}, {"0.0000e-400", 0}, {"-0", 0},
      // not decimal text
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt}, {"e5", std::nullopt},
      {"1e", std::nullopt}, {"1e+", std::nullopt}, {"++5", std::nullopt}, {"+-5", std::nullopt},
      {" 5", std::nullopt}, {"5 ", std::nullopt}, {"1,5", std::nullopt}, {"1_000", std::nullopt},
      {"0x10", std::nullopt}, {"inf", std::nullopt}, {"-Infinity", std::nullopt}, {"nan", std::nullopt},
      {"1.2.3", std::nullopt}, {"1e5.5", std::nullopt}, {"\xd9\xa1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = ParseDecimal(c.in);
    // Stops at the first mismatch, so the dereference of want below is reached only when both hold
    // a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got) {
      // Exact comparison, with no tolerance: the nearest double is required. It treats -0 and 0 as
      // equal, hence the next test.
      EXPECT_EQ(*got, *c.want) << c.in;
    }
  }
}

TEST(ParseDecimal, SignOfZeroAndInfinity) {
  struct Case {
    const char* in;
    bool negative;
  } cases[] = {{"-0", true}, {"-1e-400", true}, {"-0e999", true}, {"1e-400", false}, {"+0", false}, {"-1e400", true}};
  for (const auto& c : cases) {
    auto got = ParseDecimal(c.in);
    ASSERT_TRUE(got) << c.in;
    // signbit tells -0 from 0: "-1e-400" underflows to zero but must keep its minus.
    EXPECT_EQ(std::signbit(*got), c.negative) << c.in;
  }
}

}  // namespace
}  // namespace internal
