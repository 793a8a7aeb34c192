/*
 * Turns JSON values into Num in two steps: ParseFloat refuses text whose value overflows a double,
 * then bounded applies kNumLimit to what is left.
 */
#include "account/num.h"

#include <cmath>
#include <string>

#include "account/read.h"
#include "account/text.h"
#include "internal/decimal.h"

namespace account {

using internal::json::Type;
using internal::json::Value;

std::optional<double> ParseFloat(std::string_view s) {
  auto d = internal::ParseDecimal(s);
  if (d && std::isinf(*d)) return std::nullopt;  // too large for a double
  return d;
}

namespace {

internal::Result<Num> bounded(double v, const Value& raw) {
  // fabs makes the limit symmetric and the strict comparison lets the limit itself through: 1e15
  // and -1e15 are read, 1e16 fails.
  if (std::fabs(v) > kNumLimit) return internal::Fail(Shown(raw) + " is out of range");
  return Num(v);
}

}  // namespace

internal::Result<Num> ReadNum(const Value& v) {
  switch (v.type()) {
    case Type::Null: return Num(0);
    case Type::String: {
      std::string_view t = TrimSpace(v.Text());
      if (t.empty()) return Num(0);
      auto d = ParseFloat(t);
      if (!d) return internal::Fail(Shown(v) + " is not a number");
      return bounded(*d, v);
    }
    case Type::Number: {
      auto d = ParseFloat(v.Text());
      // An unquoted 1e400 ends here, because ParseFloat has already turned its infinity into
      // nullopt.
      if (!d) return internal::Fail(Shown(v) + " is out of range");
      return bounded(*d, v);
    }
    default:
      return internal::Fail("a number expected, got " + Shown(v));
  }
}

}  // namespace account
