/*
 * Draws small pictures in memory and encodes them as PNG, with zlib for the compression. Each
 * picture function hashes its name, picks colours and shapes from the hash, paints a Canvas from
 * back to front and passes it to EncodePng, so the same name gives the same image. Most shapes
 * work out how much of a pixel they cover and leave the mixing and clipping to Blend. Colours are
 * 0xRRGGBB numbers, while the canvas holds four bytes per pixel.
 */
#include "devkit/server/picture.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace devkit {
namespace {

// The cast keeps the lowest byte only, so no mask is needed after the shift.
uint8_t R(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
uint8_t G(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
uint8_t B(uint32_t c) { return static_cast<uint8_t>(c); }

// Each channel is mixed on its own, so none can carry into its neighbour. With t from 0 to 1 the
// result stays within a byte: black and white at 0.5 give 127.5, rounded to 128, so 0x808080.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
  auto ch = [&](uint8_t x, uint8_t y) {
    return static_cast<uint32_t>(std::lround(x + (static_cast<double>(y) - x) * t));
  };
  return ch(R(a), R(b)) << 16 | ch(G(a), G(b)) << 8 | ch(B(a), B(b));
}

// Most significant byte first, as PNG stores its numbers, whatever the machine's own order.
void Put32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The length counts the data alone, while the checksum covers type and data. type must have four
// characters.
void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  Put32(out, static_cast<uint32_t>(crc));
}

// The hash picks a pair by remainder, so adding or removing one changes the colours of existing
// names.
const uint32_t kPalettes[][2] = {
    {0x3B6CF6, 0x8B5CF6}, {0x0EA5E9, 0x22C55E}, {0xF97316, 0xDB2777},
    {0x6366F1, 0x06B6D4}, {0x14B8A6, 0x3B82F6}, {0xE11D48, 0xF59E0B},
};

}  // namespace

// The product wraps at 64 bits, which is well defined for unsigned numbers. The node statistics
// use this hash as well, so a change here alters both the pictures and the figures of the board.
uint64_t HashOf(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

Canvas::Canvas(int w, int h, uint32_t bg) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 4) {
  for (size_t i = 0; i < px_.size(); i += 4) {
    px_[i] = R(bg);
    px_[i + 1] = G(bg);
    px_[i + 2] = B(bg);
    // Blend and Gradient leave this byte alone, so the finished picture is opaque throughout.
    px_[i + 3] = 255;
  }
}

// Pixels outside the canvas are dropped here. Coverage above 1 is capped so that the result stays
// between the old and the new colour: 0 over 255 at 0.5 gives 128.
void Canvas::Blend(int x, int y, uint32_t c, double a) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_ || a <= 0) return;
  a = std::min(a, 1.0);
  uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 4];
  p[0] = static_cast<uint8_t>(std::lround(p[0] + (R(c) - p[0]) * a));
  p[1] = static_cast<uint8_t>(std::lround(p[1] + (G(c) - p[1]) * a));
  p[2] = static_cast<uint8_t>(std::lround(p[2] + (B(c) - p[2]) * a));
}

void Canvas::Rect(int x, int y, int w, int h, uint32_t color, int alpha) {
  for (int j = std::max(0, y); j < std::min(h_, y + h); ++j)
    for (int i = std::max(0, x); i < std::min(w_, x + w); ++i) Blend(i, j, color, alpha / 255.0);
}

void Canvas::RoundRect(int x, int y, int w, int h, int r, uint32_t color, int alpha) {
  // A radius above half a side would make the corner circles overlap and give clamp a lower bound
  // above its upper one.
  r = std::min({r, w / 2, h / 2});
  for (int j = std::max(0, y); j < std::min(h_, y + h); ++j) {
    for (int i = std::max(0, x); i < std::min(w_, x + w); ++i) {
      // Distance into the nearest corner's circle decides the edge coverage.
      double cx = std::clamp(i + 0.5, x + r + 0.0, x + w - r + 0.0);
      double cy = std::clamp(j + 0.5, y + r + 0.0, y + h - r + 0.0);
      double d = std::hypot(i + 0.5 - cx, j + 0.5 - cy);
      // A pixel whose centre lies exactly on the curve is half covered, and the edge fades over
      // one pixel.
      double cover = std::clamp(r - d + 0.5, 0.0, 1.0);
      // With square corners d is 0 inside, and the formula would give only 0.5.
      if (r == 0) cover = 1;
      Blend(i, j, color, cover * alpha / 255.0);
    }
  }
}

void Canvas::Circle(double cx, double cy, double r, uint32_t color, int alpha) {
  // The box reaches one pixel past the radius to leave room for the soft edge.
  int x0 = static_cast<int>(std::floor(cx - r - 1)), x1 = static_cast<int>(std::ceil(cx + r + 1));
  int y0 = static_cast<int>(std::floor(cy - r - 1)), y1 = static_cast<int>(std::ceil(cy + r + 1));
  for (int j = std::max(0, y0); j < std::min(h_, y1); ++j)
    for (int i = std::max(0, x0); i < std::min(w_, x1); ++i) {
      double d = std::hypot(i + 0.5 - cx, j + 0.5 - cy);
      Blend(i, j, color, std::clamp(r - d + 0.5, 0.0, 1.0) * alpha / 255.0);
    }
}

// r is the outer radius and the band grows inwards: 26 with width 9 covers distances 17 to 26.
void Canvas::Ring(double cx, double cy, double r, double width, uint32_t color) {
  int x0 = static_cast<int>(std::floor(cx - r - 1)), x1 = static_cast<int>(std::ceil(cx + r + 1));
  int y0 = static_cast<int>(std::floor(cy - r - 1)), y1 = static_cast<int>(std::ceil(cy + r + 1));
  for (int j = std::max(0, y0); j < std::min(h_, y1); ++j)
    for (int i = std::max(0, x0); i < std::min(w_, x1); ++i) {
      double d = std::hypot(i + 0.5 - cx, j + 0.5 - cy);
      double outer = std::clamp(r - d + 0.5, 0.0, 1.0);
      double inner = std::clamp(d - (r - width) + 0.5, 0.0, 1.0);
      // The smaller of the two coverages is the overlap of "inside the outer circle" and "outside
      // the inner one".
      Blend(i, j, color, std::min(outer, inner));
    }
}

void Canvas::Line(double x0, double y0, double x1, double y1, double width, uint32_t color) {
  double r = width / 2;
  int minx = static_cast<int>(std::floor(std::min(x0, x1) - r - 1));
  int maxx = static_cast<int>(std::ceil(std::max(x0, x1) + r + 1));
  int miny = static_cast<int>(std::floor(std::min(y0, y1) - r - 1));
  int maxy = static_cast<int>(std::ceil(std::max(y0, y1) + r + 1));
  double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  for (int j = std::max(0, miny); j < std::min(h_, maxy); ++j)
    for (int i = std::max(0, minx); i < std::min(w_, maxx); ++i) {
      double px = i + 0.5, py = j + 0.5;
      // t is the place on the segment nearest to the pixel, 0 at the start and 1 at the end.
      // Clamping it gives the line round ends, and a segment of length zero becomes a dot.
      double t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0;
      double d = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
      Blend(i, j, color, std::clamp(r - d + 0.5, 0.0, 1.0));
    }
}

void Canvas::Triangle(double x0, double y0, double x1, double y1, double x2, double y2, uint32_t color) {
  auto edge = [](double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  };
  int minx = static_cast<int>(std::floor(std::min({x0, x1, x2})));
  int maxx = static_cast<int>(std::ceil(std::max({x0, x1, x2})));
  int miny = static_cast<int>(std::floor(std::min({y0, y1, y2})));
  int maxy = static_cast<int>(std::ceil(std::max({y0, y1, y2})));
  // The sign depends on the order of the corners. Dividing by it below makes all three tests
  // positive inside, so callers may list the corners either way round.
  double area = edge(x0, y0, x1, y1, x2, y2);
  // Corners on one line enclose nothing and would lead to a division by zero.
  if (area == 0) return;
  for (int j = std::max(0, miny); j < std::min(h_, maxy); ++j)
    for (int i = std::max(0, minx); i < std::min(w_, maxx); ++i) {
      // 2×2 samples give the edges a little smoothing.
      int in = 0;
      for (double sy : {0.25, 0.75})
        for (double sx : {0.25, 0.75}) {
          double px = i + sx, py = j + sy;
          double a = edge(x0, y0, x1, y1, px, py) / area;
          double b = edge(x1, y1, x2, y2, px, py) / area;
          double c = edge(x2, y2, x0, y0, px, py) / area;
          if (a >= 0 && b >= 0 && c >= 0) ++in;
        }
      // Three of four samples inside give a coverage of 0.75.
      Blend(i, j, color, in / 4.0);
    }
}

// Overwrites pixels instead of blending, so it has to run before any shape. The colour runs from
// the top left to the bottom right corner, where i + j equals span; a single pixel has span 0 and
// takes the first colour.
void Canvas::Gradient(uint32_t from, uint32_t to) {
  double span = w_ + h_ - 2;
  for (int j = 0; j < h_; ++j)
    for (int i = 0; i < w_; ++i) {
      uint32_t c = Mix(from, to, span > 0 ? (i + j) / span : 0);
      uint8_t* p = &px_[(static_cast<size_t>(j) * w_ + i) * 4];
      p[0] = R(c);
      p[1] = G(c);
      p[2] = B(c);
    }
}

std::string EncodePng(const Canvas& c) {
  const int w = c.Width(), h = c.Height();
  const auto& px = c.Pixels();
  // Each row uses the "sub" filter: flat areas turn into runs of zeros that deflate well.
  std::string raw;
  raw.reserve(static_cast<size_t>(h) * (w * 4 + 1));
  for (int y = 0; y < h; ++y) {
    // Each row starts with the number of its filter.
    raw.push_back(1);
    const uint8_t* row = &px[static_cast<size_t>(y) * w * 4];
    // The first pixel has no left neighbour, so 0 is subtracted. Differences wrap modulo 256,
    // which the decoder undoes: red values 10, 10, 12 are stored as 10, 0, 2.
    for (int i = 0; i < w * 4; ++i) raw.push_back(static_cast<char>(row[i] - (i >= 4 ? row[i - 4] : 0)));
  }
  // The worst-case size, so the output fits; compress2 then sets len to the real size and the
  // buffer is cut to it.
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::string z(len, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 6);
  z.resize(len);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put32(ihdr, static_cast<uint32_t>(w));
  Put32(ihdr, static_cast<uint32_t>(h));
  // The length is given because the bytes include zeros, at which a plain literal would end.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", "");
  return out;
}

std::string NoticePicture(std::string_view name) {
  uint64_t h = HashOf(name);
  const auto& pal = kPalettes[h % std::size(kPalettes)];
  Canvas c(640, 260, 0xFFFFFF);
  c.Gradient(pal[0], pal[1]);
  for (int i = 0; i < 5; ++i) {
    // A letter from a to e after the name gives each circle a hash of its own.
    uint64_t k = HashOf(std::string(name) + char('a' + i));
    // Different bits set x, y and the radius, which runs from 30 to 99; circles that reach over
    // the edge are clipped.
    c.Circle(static_cast<double>(k % 640), static_cast<double>((k >> 16) % 260), 30 + (k >> 32) % 70,
             0xFFFFFF, 28);
  }
  c.RoundRect(56, 58, 300, 144, 18, 0xFFFFFF, 235);
  c.RoundRect(80, 84, 180, 18, 9, pal[0]);
  c.RoundRect(80, 118, 240, 12, 6, 0xCBD5E1);
  c.RoundRect(80, 142, 200, 12, 6, 0xCBD5E1);
  c.RoundRect(80, 168, 96, 22, 11, pal[1]);
  c.Circle(500, 130, 62, 0xFFFFFF, 70);
  c.Circle(500, 130, 40, 0xFFFFFF, 200);
  c.Triangle(486, 108, 486, 152, 522, 130, pal[0]);
  return EncodePng(c);
}

std::string ServiceLogo(std::string_view id) {
  struct Brand {
    std::string_view id;
    uint32_t color;
  };
  static const Brand brands[] = {
      {"chatgpt", 0x10A37F}, {"claude", 0xD97757},  {"gemini", 0x4285F4}, {"netflix", 0xE50914},
      {"disney", 0x113CCF},  {"youtube", 0xFF0000}, {"tiktok", 0x111111}, {"spotify", 0x1DB954},
  };
  uint64_t h = HashOf(id);
  uint32_t color = kPalettes[h % std::size(kPalettes)][0];
  // A listed id replaces the palette colour; the shape still comes from the hash.
  for (const auto& b : brands)
    if (b.id == id) color = b.color;
  Canvas c(96, 96, 0xFFFFFF);
  c.Rect(0, 0, 96, 96, 0xFFFFFF);
  c.RoundRect(4, 4, 88, 88, 22, color);
  // With six palettes, an unlisted id's colour also settles its shape, as the remainder by 6
  // determines the one by 3.
  switch (h % 3) {
    case 0:
      c.Triangle(38, 28, 38, 68, 70, 48, 0xFFFFFF);
      break;
    case 1:
      c.Ring(48, 48, 26, 9, 0xFFFFFF);
      break;
    default:
      c.RoundRect(26, 30, 44, 10, 5, 0xFFFFFF);
      c.RoundRect(26, 46, 34, 10, 5, 0xFFFFFF);
      c.RoundRect(26, 62, 40, 10, 5, 0xFFFFFF);
      break;
  }
  return EncodePng(c);
}

std::string Screenshot(std::string_view name) {
  uint64_t h = HashOf(name);
  // The marker may stand anywhere in the name, so "page-ok.png" gets the green tick and other
  // names the red bar.
  bool ok = name.find("-ok") != std::string_view::npos;
  uint32_t accent = kPalettes[h % std::size(kPalettes)][0];
  Canvas c(960, 540, 0xF8FAFC);
  c.Rect(0, 0, 960, 56, 0x0F172A);
  c.Circle(28, 28, 7, 0xEF4444);
  c.Circle(50, 28, 7, 0xF59E0B);
  c.Circle(72, 28, 7, 0x22C55E);
  c.RoundRect(120, 16, 520, 24, 12, 0x334155);
  c.Rect(0, 56, 200, 484, 0xE2E8F0);
  // Widths repeat as 140, 120 and 100 to look like menu entries.
  for (int i = 0; i < 6; ++i) c.RoundRect(24, 88 + i * 44, 140 - (i % 3) * 20, 16, 8, 0xCBD5E1);
  for (int i = 0; i < 3; ++i) {
    // Cards start at x 240, 472 and 704, with alpha 40, 70 and 100.
    c.RoundRect(240 + i * 232, 96, 208, 132, 14, accent, 40 + i * 30);
    c.RoundRect(240 + i * 232, 244, 160, 14, 7, 0xCBD5E1);
  }
  c.RoundRect(240, 300, 680, 200, 18, 0xFFFFFF);
  uint32_t verdict = ok ? 0x22C55E : 0xEF4444;
  c.Circle(330, 400, 44, verdict);
  if (ok) {
    // The two strokes share the point (324, 418), where their round ends join into a tick.
    c.Line(308, 402, 324, 418, 9, 0xFFFFFF);
    c.Line(324, 418, 353, 385, 9, 0xFFFFFF);
  } else {
    c.RoundRect(306, 392, 48, 16, 8, 0xFFFFFF);
  }
  c.RoundRect(400, 370, 320, 22, 11, 0x334155);
  c.RoundRect(400, 408, 440, 14, 7, 0xCBD5E1);
  c.RoundRect(400, 432, 380, 14, 7, 0xCBD5E1);
  return EncodePng(c);
}

std::string UploadPicture(std::string_view name) {
  uint64_t h = HashOf(name);
  const auto& pal = kPalettes[h % std::size(kPalettes)];
  Canvas c(240, 240, 0xFFFFFF);
  c.Gradient(pal[0], pal[1]);
  c.Circle(120, 96, 44, 0xFFFFFF, 220);
  // The radius is half the height, so this is a pill; under the circle it reads as head and
  // shoulders.
  c.RoundRect(52, 156, 136, 60, 30, 0xFFFFFF, 220);
  return EncodePng(c);
}

}  // namespace devkit
