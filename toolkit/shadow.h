#pragma once
// Blurred drop shadows. A shadow of a rounded rectangle is blurred once into a small nine-part image
// per (radius, blur, colour, pixel ratio); painting stretches its edges, so any size costs the same.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ui::detail {

// Blurs an 8-bit alpha plane in place with three box passes (close to a Gaussian of sigma).
void BlurAlpha(std::vector<uint8_t>& alpha, int width, int height, float sigma);

class ShadowCache {
 public:
  // Paints the blurred shape: the rounded rectangle shape (window pixels) with radius, blurred by
  // blur (CSS blur radius: sigma is blur / 2).
  void Paint(QPainter& p, const QRectF& shape, float radius, float blur, QColor color, float dpr);
  size_t Size() const { return patches_.size(); }
  void EndFrame();

 private:
  struct Patch {
    QImage image;
    float pad = 0;     // window pixels of blur outside the shape
    float corner = 0;  // window pixels of each corner piece
    uint32_t used = 0;
  };
  const Patch& Get(uint64_t key, int wDev, int hDev, float radiusDev, float sigmaDev, QColor color, float dpr,
                   bool ninePart);
  std::unordered_map<uint64_t, Patch> patches_;
  uint32_t frame_ = 1;
};

}  // namespace ui::detail
