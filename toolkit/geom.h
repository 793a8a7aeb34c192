#pragma once
// Plain value types of the toolkit's API: colours and rectangles in device-independent pixels.
#include <cstdint>
#include <string_view>

namespace ui {

// 8-bit RGBA, not premultiplied.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;

  constexpr Color() = default;
  constexpr Color(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
  // 0xRRGGBB, opaque.
  static constexpr Color Hex(uint32_t rgb) {
    return Color(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255);
  }
  // "#RRGGBB" or "#RRGGBBAA"; anything else gives a transparent colour.
  static Color Parse(std::string_view text);
  constexpr Color WithAlpha(uint8_t alpha) const { return Color(r, g, b, alpha); }
  constexpr bool Transparent() const { return a == 0; }
  constexpr bool Opaque() const { return a == 255; }
  constexpr uint32_t Rgba() const { return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a; }
  friend constexpr bool operator==(Color, Color) = default;
};

struct Point {
  float x = 0, y = 0;
  friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
  float w = 0, h = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;

  constexpr float Right() const { return x + w; }
  constexpr float Bottom() const { return y + h; }
  constexpr bool Empty() const { return w <= 0 || h <= 0; }
  constexpr bool Contains(Point p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
  constexpr Point Center() const { return {x + w / 2, y + h / 2}; }
  Rect Intersect(const Rect& o) const;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Four sides, as in padding and margins: top, right, bottom, left.
struct Edges {
  float top = 0, right = 0, bottom = 0, left = 0;
  friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

}  // namespace ui
