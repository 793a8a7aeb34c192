/*
 * Converts between yuan and integer cents and does the fee, proration and day arithmetic on whole
 * numbers. Texts and JSON values come in through ParseYuan and CentsOf, and YuanText turns cents
 * back into text.
 */
#include "devkit/server/money.h"

#include <cmath>

namespace devkit {

std::optional<int64_t> ParseYuan(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int64_t whole = 0;
  size_t i = 0, digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    // The digit limit, leading zeros included, keeps whole far from overflow before the range
    // check below.
    if (digits >= 10) return std::nullopt;
    whole = whole * 10 + (s[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  int64_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n) {
      if (n >= 2) return std::nullopt;
      frac = frac * 10 + (s[i] - '0');
    }
    if (n == 0) return std::nullopt;
    // A single decimal means tenths: "12.5" gives frac 5, then 50, and 1250 cents.
    if (n == 1) frac *= 10;
  }
  if (i != s.size() || whole > 1'000'000'000) return std::nullopt;
  int64_t cents = whole * 100 + frac;
  return neg ? -cents : cents;
}

std::optional<int64_t> CentsOf(const Json& v) {
  if (v.is_number_integer()) {
    int64_t y = v.get<int64_t>();
    if (y > 1'000'000'000 || y < -1'000'000'000) return std::nullopt;
    return y * 100;
  }
  if (v.is_number()) {
    double y = v.get<double>();
    // Checked before the rounding, since llround has no defined result for values out of range.
    if (!std::isfinite(y) || std::fabs(y) > 1e9) return std::nullopt;
    return static_cast<int64_t>(std::llround(y * 100));
  }
  if (v.is_string()) return ParseYuan(v.get<std::string>());
  return std::nullopt;
}

std::string YuanText(int64_t cents) {
  std::string sign = cents < 0 ? "-" : "";
  // Negated as unsigned, so even the smallest int64_t has a magnitude.
  uint64_t a = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  std::string frac = std::to_string(a % 100);
  if (frac.size() < 2) frac = "0" + frac;
  return sign + std::to_string(a / 100) + "." + frac;
}

int64_t RoundDiv(int64_t a, int64_t b) {
  if (a >= 0) return (a + b / 2) / b;
  return -((-a + b / 2) / b);
}

int64_t FeeCents(int64_t amount, std::string_view type, int64_t value_cents) {
  if (amount < 1 || value_cents <= 0) return 0;
  if (type == "fixed") return value_cents;
  // A percentage comes in hundredths: 2.5% is 250, so 1000 cents give (250000 + 5000) / 10000 =
  // 25.
  if (type == "percent") return (amount * value_cents + 5000) / 10000;
  return 0;
}

int64_t ProrateCents(int64_t monthly, int64_t days) {
  // 1000 cents over 10 days: (10000 + 15) / 30 = 333; -1000 gives -333.
  int64_t p = monthly * days;
  return p >= 0 ? (p + 15) / 30 : (p - 15) / 30;
}

int64_t RemainDays(int64_t until, int64_t now) {
  if (until <= now) return 0;
  // One second left gives 1 day, 86400 seconds still 1, and 86401 give 2.
  return (until - now + 86399) / 86400;
}

}  // namespace devkit
