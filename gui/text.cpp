#include "gui/text.h"

#include <cstdint>

namespace gui {
namespace {

bool spaceRune(uint32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Length of the UTF-8 white-space character starting at i, or 0.
size_t spaceAt(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) return spaceRune(c) ? 1 : 0;
  if (c >= 0xC2 && c <= 0xDF && i + 1 < s.size() && (b(i + 1) & 0xC0) == 0x80) {
    uint32_t r = (uint32_t(c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    return spaceRune(r) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF && i + 2 < s.size() && (b(i + 1) & 0xC0) == 0x80 && (b(i + 2) & 0xC0) == 0x80) {
    uint32_t r = (uint32_t(c & 0x0F) << 12) | (uint32_t(b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return r >= 0x800 && spaceRune(r) ? 3 : 0;
  }
  return 0;
}

// Length of the white-space character ending at e (exclusive), or 0. Every such character is at most
// three bytes long.
size_t spaceBefore(std::string_view s, size_t e) {
  for (size_t n = 1; n <= 3 && n <= e; n++) {
    uint8_t c = static_cast<uint8_t>(s[e - n]);
    if (n < 3 && (c & 0xC0) == 0x80) continue;  // a continuation byte: the start lies further back
    return spaceAt(s.substr(0, e), e - n) == n ? n : 0;
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e) {
    size_t n = spaceAt(s.substr(0, e), b);
    if (!n) break;
    b += n;
  }
  while (e > b) {
    size_t n = spaceBefore(s.substr(b, e - b), e - b);
    if (!n) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

}  // namespace gui
