#pragma once
// Num: a yuan amount (or another figure) that the service may send as a JSON number, a quoted number,
// null or an empty text.
#include <optional>
#include <string_view>

#include "internal/error.h"
#include "internal/json.h"

namespace account {

class Num {
 public:
  constexpr Num() = default;
  constexpr Num(double v) : v_(v) {}
  constexpr operator double() const { return v_; }

 private:
  double v_ = 0;
};

// The largest magnitude a Num may hold. Anything larger is refused where it is read, so that its cents
// (Cents) and sums and products of a few of them stay far inside signed 64-bit.
inline constexpr double kNumLimit = 1e15;

// A decimal floating-point text: optional sign, digits with an optional fraction (".5" and "5." too),
// optional exponent. Never depends on the locale; "1,5", "0x10", "NaN", "inf" and blanks are refused.
// A value too large for a double fails; one too small to represent reads as 0.
std::optional<double> ParseFloat(std::string_view s);

// Reading a Num: null and "" (blanks around a quoted number are dropped) give 0, a number or a quoted
// number gives its value, anything else fails; so does a value beyond kNumLimit.
internal::Result<Num> ReadNum(const internal::json::Value& v);

}  // namespace account
