#pragma once
// Decimal floating-point text, whatever the C locale.
#include <optional>
#include <string_view>

namespace internal {

// An optional sign ("+" or "-"), digits with an optional fraction (".5" and "5." too) and an optional
// exponent; nothing else (no blanks, "inf", "nan", hex or ","). A value beyond the double range is
// infinity of its sign, one too small to represent is 0 of its sign.
std::optional<double> ParseDecimal(std::string_view s);

}  // namespace internal
