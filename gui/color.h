#pragma once
// The screens' colour value: 8-bit RGBA, not premultiplied.
#include <cstdint>

namespace gui {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;

  constexpr Color() = default;
  constexpr Color(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
  // 0xRRGGBB, opaque.
  static constexpr Color Hex(uint32_t rgb) { return Color(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }
  friend constexpr bool operator==(Color, Color) = default;
};

// The same colour with its alpha replaced.
constexpr Color withAlpha(Color c, uint8_t alpha) { return Color(c.r, c.g, c.b, alpha); }

}  // namespace gui
