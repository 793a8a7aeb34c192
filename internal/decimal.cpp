#include "internal/decimal.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace internal {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> ParseDecimal(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);  // from_chars takes no "+"
  }
  size_t i = 0, n = s.size();
  while (i < n && isDigit(s[i])) i++;
  size_t intEnd = i, fracStart = i, fracEnd = i;
  if (i < n && s[i] == '.') {
    fracStart = ++i;
    while (i < n && isDigit(s[i])) i++;
    fracEnd = i;
  }
  if (intEnd == 0 && fracEnd == fracStart) return std::nullopt;
  // Capped far beyond any digit count a text can have, so the magnitude below cannot overflow.
  int64_t exp = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    bool expNeg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) expNeg = s[i++] == '-';
    size_t start = i;
    for (; i < n && isDigit(s[i]); i++) exp = std::min<int64_t>(exp * 10 + (s[i] - '0'), int64_t{1} << 40);
    if (i == start) return std::nullopt;
    if (expNeg) exp = -exp;
  }
  if (i != n) return std::nullopt;

  // A mantissa of zeros is zero whatever the exponent.
  bool zero = s.substr(0, intEnd).find_first_not_of('0') == std::string_view::npos &&
              s.substr(fracStart, fracEnd - fracStart).find_first_not_of('0') == std::string_view::npos;
  if (zero) return neg ? -0.0 : 0.0;

  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + n, v, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == s.data() + n) return neg ? -v : v;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: the place of the first significant digit tells overflow from underflow.
  int64_t magnitude = 0;
  size_t first = s.substr(0, intEnd).find_first_not_of('0');
  if (first != std::string_view::npos) {
    magnitude = static_cast<int64_t>(intEnd - first) + exp;
  } else {
    size_t k = fracStart;
    while (k < fracEnd && s[k] == '0') k++;
    magnitude = exp - static_cast<int64_t>(k - fracStart);
  }
  double limit = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return neg ? -limit : limit;
}

}  // namespace internal
