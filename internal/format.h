#pragma once
// The product's printf-style formats: %d %s %v %q %g %f %x %w %% with flags, width, precision
// ("%.200s" keeps the first 200 code points) and explicit argument indexes ("%[1]s").
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "internal/error.h"

namespace internal {

class Arg {
 public:
  enum class Kind { Int, Uint, Float, Bool, Str, Err };

  template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Arg(T v) : kind_(Kind::Int), i_(v) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Arg(T v) : kind_(Kind::Uint), u_(v) {}
  template <std::floating_point T>
  Arg(T v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}
  Arg(bool v) : kind_(Kind::Bool), b_(v) {}
  Arg(const char* s) : kind_(Kind::Str), s_(s ? s : "") {}
  Arg(std::string_view s) : kind_(Kind::Str), s_(s) {}
  Arg(const std::string& s) : kind_(Kind::Str), s_(s) {}
  Arg(const Error& e) : kind_(Kind::Err), e_(&e) {}

  Kind kind() const { return kind_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }
  bool b() const { return b_; }
  std::string_view s() const { return s_; }
  const Error& e() const { return *e_; }

 private:
  Kind kind_;
  union {
    int64_t i_;
    uint64_t u_;
    double f_;
    bool b_;
  };
  std::string_view s_;
  const Error* e_ = nullptr;
};

// Format fills fmt from args. When cause is given, the first error printed by %w is stored there.
std::string Format(std::string_view fmt, std::initializer_list<Arg> args, Error* cause = nullptr);

template <typename... A>
std::string Sprintf(std::string_view fmt, const A&... a) {
  return Format(fmt, {Arg(a)...});
}

// Errorf builds an error from a format; "%w" prints an error's text and keeps it as the cause.
template <typename... A>
Error Errorf(std::string_view fmt, const A&... a) {
  Error cause;
  std::string text = Format(fmt, {Arg(a)...}, &cause);
  return cause.Empty() ? Error(std::move(text)) : Error(std::move(text), std::move(cause));
}

// Shortest decimal that reads back as the same double, in %g's layout (exponent from 1e-05 and 1e+06 on
// for "%g"; exponentThreshold 21 gives the layout of "%v").
std::string FormatFloat(double v, int exponentThreshold = 6);

// Quote a text in double quotes with escapes, as "%q" does.
std::string Quote(std::string_view s);

// The first n code points of a UTF-8 text; never cuts inside a sequence.
std::string_view TruncateRunes(std::string_view s, size_t n);

}  // namespace internal
