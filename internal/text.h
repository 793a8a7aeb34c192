#pragma once
// Text helpers shared by the libraries.
#include <cstdint>
#include <string_view>

namespace internal {

// White space in the Unicode sense: ASCII \t \n \v \f \r and blank, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpace(uint32_t cp);

// s without white space at either end; invalid UTF-8 is never trimmed.
std::string_view TrimSpace(std::string_view s);

}  // namespace internal
