#include "account/num.h"

#include <charconv>
#include <cmath>
#include <string>

#include "account/read.h"
#include "account/text.h"

namespace account {

using internal::json::Type;
using internal::json::Value;

std::optional<double> ParseFloat(std::string_view s) {
  size_t i = 0, n = s.size();
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t mantissa = i;
  size_t intDigits = 0, fracDigits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') i++, intDigits++;
  if (i < n && s[i] == '.') {
    i++;
    while (i < n && s[i] >= '0' && s[i] <= '9') i++, fracDigits++;
  }
  if (intDigits + fracDigits == 0) return std::nullopt;
  size_t mantissaEnd = i;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    size_t d = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') i++, d++;
    if (d == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;

  // from_chars takes no leading "+"; the grammar above has already refused what it would accept
  // beyond decimal text (inf, nan).
  std::string_view body = s.substr(mantissa);
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (r.ptr != body.data() + body.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range both ways: a value below 1 underflowed (reads as 0), anything else overflowed.
    // The decimal exponent of the leading digit tells which.
    std::string_view m = s.substr(mantissa, mantissaEnd - mantissa);
    std::string_view ip = m.substr(0, intDigits), fp = m.substr(m.size() - fracDigits);
    long long lead;
    size_t nz = ip.find_first_not_of('0');
    if (nz != std::string_view::npos) {
      lead = static_cast<long long>(ip.size() - nz) - 1;
    } else {
      size_t fz = fp.find_first_not_of('0');
      if (fz == std::string_view::npos) return neg ? -0.0 : 0.0;
      lead = -static_cast<long long>(fz) - 1;
    }
    std::string_view e = s.substr(mantissaEnd);
    long long exp = 0;
    if (!e.empty()) {
      e.remove_prefix(1);
      bool eneg = false;
      if (!e.empty() && (e[0] == '+' || e[0] == '-')) eneg = e[0] == '-', e.remove_prefix(1);
      for (char c : e) {
        if (exp < 1000000000) exp = exp * 10 + (c - '0');
      }
      if (eneg) exp = -exp;
    }
    if (lead + exp < 0) return neg ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return neg ? -v : v;
}

namespace {

internal::Result<Num> bounded(double v, const Value& raw) {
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
      if (!d) return internal::Fail(Shown(v) + " is out of range");
      return bounded(*d, v);
    }
    default:
      return internal::Fail("a number expected, got " + Shown(v));
  }
}

}  // namespace account
