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

// Gumbo 0.10.1 adds up a numeric character reference in a 32-bit int, so from 2^31 on the value wraps
// and its low byte lands in the text as it is (often not UTF-8): the HTML targets leave such inputs'
// texts unchecked until the readers guard against it.
inline bool wrappingCharRef(std::string_view s) {
  for (size_t i = s.find("&#"); i != std::string_view::npos; i = s.find("&#", i + 1)) {
    size_t j = i + 2;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) j++;
    uint64_t v = 0;
    for (; j < s.size(); j++) {
      char c = s[j];
      int d = c >= '0' && c <= '9' ? c - '0'
              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                            : -1;
      if (d < 0) break;
      v = v * (hex ? 16 : 10) + d;
      if (v > 0x7fffffff) return true;
    }
  }
  return false;
}

inline std::string_view text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
