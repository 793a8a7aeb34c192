#pragma once
// UTF-8 decoding and encoding shared by the formats and the JSON reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace internal::utf8 {

// Decodes the sequence at s[i] into cp and returns its length, or 0 when it is not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t Decode(std::string_view s, size_t i, uint32_t& cp);

// Appends cp encoded as UTF-8.
void Append(std::string& out, uint32_t cp);

}  // namespace internal::utf8
