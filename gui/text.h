#pragma once
// Small text helpers of the screens.
#include <string>
#include <string_view>

namespace gui {

// Removes white space in the Unicode sense (ASCII blanks, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000) from both ends.
std::string_view trimSpace(std::string_view s);

// ASCII letters turned to lower or upper case; other bytes unchanged.
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);

}  // namespace gui
