#pragma once
// Standard Base64 (RFC 4648 alphabet, with "=" padding).
#include <string>
#include <string_view>

#include "internal/error.h"

namespace internal {

std::string Base64Encode(std::string_view bytes);

// Strict: the length must be a multiple of four, padding only at the end, no white space, and the
// unused bits of the last group must be zero (so every text has one decoding and one encoding).
Result<std::string> Base64Decode(std::string_view text);

}  // namespace internal
