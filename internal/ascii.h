#pragma once
// ASCII letter case: only A-Z and a-z change, every other byte (UTF-8 included) stays as it is, and
// nothing depends on the C locale.
#include <string>
#include <string_view>

namespace internal {

std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);

// a and b are the same text when ASCII letters are compared without regard to case.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace internal
