/*
 * Forwards both case conversions to the internal ASCII helpers, adding nothing.
 */
#include "gui/kit/text.h"

#include "internal/ascii.h"

namespace gui {
std::string asciiLower(std::string_view s) { return internal::AsciiLower(s); }

std::string asciiUpper(std::string_view s) { return internal::AsciiUpper(s); }

}  // namespace gui
