#pragma once
// SHA-256 (FIPS 180-4) of a byte string, for checksums; not meant for secrets or large data.
#include <array>
#include <cstdint>
#include <string_view>

namespace internal {

using Digest256 = std::array<uint8_t, 32>;

Digest256 Sha256(std::string_view data);

}  // namespace internal
