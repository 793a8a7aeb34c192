#pragma once
// Small PNG pictures drawn in code, so the development server needs no picture files:
// announcement banners, unlock-board logos and screenshots, chat uploads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devkit {

// An RGBA canvas with the few shapes the pictures need; colours are 0xRRGGBB, alpha 0..255.
class Canvas {
 public:
  Canvas(int w, int h, uint32_t bg);
  int Width() const { return w_; }
  int Height() const { return h_; }
  void Rect(int x, int y, int w, int h, uint32_t color, int alpha = 255);
  void RoundRect(int x, int y, int w, int h, int r, uint32_t color, int alpha = 255);
  void Circle(double cx, double cy, double r, uint32_t color, int alpha = 255);
  void Ring(double cx, double cy, double r, double width, uint32_t color);
  // A stroke with round ends.
  void Line(double x0, double y0, double x1, double y1, double width, uint32_t color);
  void Triangle(double x0, double y0, double x1, double y1, double x2, double y2, uint32_t color);
  // Diagonal gradient from the top-left colour to the bottom-right one.
  void Gradient(uint32_t from, uint32_t to);
  const std::vector<uint8_t>& Pixels() const { return px_; }

 private:
  void Blend(int x, int y, uint32_t color, double alpha);
  int w_, h_;
  std::vector<uint8_t> px_;
};

// The canvas as a PNG file (8-bit RGBA, zlib-compressed).
std::string EncodePng(const Canvas& c);

// Pictures by name; the same name always gives the same bytes.
std::string NoticePicture(std::string_view name);      // 640 × 260 banner
std::string ServiceLogo(std::string_view id);          // 96 × 96 logo
std::string Screenshot(std::string_view name);         // 960 × 540; a name containing "-ok" looks good
std::string UploadPicture(std::string_view name);      // 240 × 240 chat picture

uint64_t HashOf(std::string_view s);  // FNV-1a, stable across runs

}  // namespace devkit
