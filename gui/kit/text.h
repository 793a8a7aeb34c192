#pragma once
// Small text helpers of the screens.
#include <string>
#include <string_view>

#include "internal/text.h"

namespace gui {

inline std::string_view trimSpace(std::string_view s) { return internal::TrimSpace(s); }

// ASCII letters turned to lower or upper case; other bytes unchanged.
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);

}  // namespace gui
