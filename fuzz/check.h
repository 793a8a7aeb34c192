#pragma once
// What the fuzz targets share: an invariant check that names what broke and aborts, so libFuzzer
// keeps the input, and a UTF-8 test for the parsers that promise clean text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/utf8.h"

namespace fuzz {

inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = internal::utf8::Decode(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

inline std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
