/*
 * Draws drop shadows from cached blurred images. Paint converts the shape, radius and blur to
 * device pixels, decides whether the shape is large enough for a nine-part image, and builds a
 * key. Get returns the cached patch for that key, or draws a mask of the shape, blurs it with
 * BlurAlpha, tints it and stores it. Paint then draws the patch whole or in nine pieces. Patches
 * carry the number of the frame that last used them, and EndFrame advances that number and drops
 * old ones.
 */
#include "toolkit/shadow.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace ui::detail {

namespace {

// Box widths whose three passes approximate a Gaussian of sigma.
void Boxes(float sigma, int out[3]) {
  // For sigma 2 the ideal width is sqrt(17), about 4.1, so wl becomes 3 and wu 5; mIdeal is 1.5, m
  // rounds to 2, and the passes are 3, 3 and 5 wide.
  const int n = 3;
  float ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int wl = int(std::floor(ideal));
  // Widths stay odd so that a box has a centre pixel and the blur does not shift the shape.
  if (wl % 2 == 0) wl--;
  int wu = wl + 2;
  float mIdeal = (12 * sigma * sigma - float(n * wl * wl) - float(4 * n * wl) - float(3 * n)) / float(-4 * wl - 4);
  int m = int(std::lround(mIdeal));
  for (int i = 0; i < n; i++) out[i] = i < m ? wl : wu;
}

// One box pass along rows (stride 1) or columns (stride width), zeros outside.
void BoxPass(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int w, int h, int radius, bool rows) {
  // Keeps a running sum, so the cost per pixel does not depend on radius. The two buffers must
  // differ, because the value dropped from the sum is read from src after dst has been written
  // there.
  int lines = rows ? h : w, len = rows ? w : h;
  int step = rows ? 1 : w, lineStep = rows ? w : 1;
  // The divisor is the full box width even near the ends, which is what makes pixels outside count
  // as zero.
  float scale = 1.0f / float(2 * radius + 1);
  for (int l = 0; l < lines; l++) {
    const uint8_t* src = in.data() + size_t(l * lineStep);
    uint8_t* dst = out.data() + size_t(l * lineStep);
    int sum = 0;
    for (int i = 0; i <= radius && i < len; i++) sum += src[i * step];
    for (int i = 0; i < len; i++) {
      dst[i * step] = uint8_t(std::min(255.0f, float(sum) * scale + 0.5f));
      int add = i + radius + 1, drop = i - radius;
      if (add < len) sum += src[add * step];
      if (drop >= 0) sum -= src[drop * step];
    }
  }
}

// h also enters through its shifts, so the order in which values are mixed in matters.
uint64_t Mix(uint64_t h, uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

}  // namespace

void BlurAlpha(std::vector<uint8_t>& alpha, int width, int height, float sigma) {
  if (sigma <= 0.01f || width <= 0 || height <= 0) return;
  int boxes[3];
  Boxes(sigma, boxes);
  std::vector<uint8_t> tmp(alpha.size());
  for (int b : boxes) {
    int r = (b - 1) / 2;
    // A box one pixel wide would change nothing. Each pass pair ends in alpha, so skipping one
    // leaves the result in the right buffer.
    if (r <= 0) continue;
    BoxPass(alpha, tmp, width, height, r, true);
    BoxPass(tmp, alpha, width, height, r, false);
  }
}

const ShadowCache::Patch& ShadowCache::Get(uint64_t key, int wDev, int hDev, float radiusDev, float sigmaDev,
                                           QColor color, float dpr, bool ninePart) {
  // A hit ignores the other arguments, so the key must cover whatever the image depends on. The
  // reference returned stays valid until its entry is erased.
  auto it = patches_.find(key);
  if (it != patches_.end()) {
    it->second.used = frame_;
    return it->second;
  }
  int e = int(std::ceil(3 * sigmaDev));
  int k = int(std::ceil(radiusDev)) + e;
  // Two corners of k pixels and one middle pixel to stretch. With radiusDev 8 and sigmaDev 4, e is
  // 12, k is 20, the shape is 41 wide and the image 65.
  int sw = ninePart ? 2 * k + 1 : wDev, sh = ninePart ? 2 * k + 1 : hDev;
  int iw = sw + 2 * e, ih = sh + 2 * e;
  QImage mask(iw, ih, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter mp(&mask);
    mp.setRenderHint(QPainter::Antialiasing);
    mp.setPen(Qt::NoPen);
    mp.setBrush(QColor(0, 0, 0, 255));
    if (radiusDev > 0) mp.drawRoundedRect(QRectF(e, e, sw, sh), radiusDev, radiusDev);
    else mp.drawRect(QRectF(e, e, sw, sh));
  }
  std::vector<uint8_t> alpha(size_t(iw) * size_t(ih));
  // Image rows may be padded, while BlurAlpha expects rows packed without gaps.
  for (int y = 0; y < ih; y++) std::copy_n(mask.constScanLine(y), iw, alpha.data() + size_t(y) * size_t(iw));
  BlurAlpha(alpha, iw, ih, sigmaDev);
  QImage out(iw, ih, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < ih; y++) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < iw; x++) {
      // The format is premultiplied, so colours are scaled by the final alpha: red 200 at colour
      // alpha 128 under a full mask gives a = 128 and red 100.
      int a = alpha[size_t(y) * size_t(iw) + size_t(x)] * color.alpha() / 255;
      line[x] = qRgba(color.red() * a / 255, color.green() * a / 255, color.blue() * a / 255, a);
    }
  }
  out.setDevicePixelRatio(dpr);
  Patch p;
  p.image = std::move(out);
  p.pad = float(e) / dpr;
  p.corner = float(e + k) / dpr;
  p.used = frame_;
  // Runs before the insertion and spares patches used in this frame, so the map can still grow
  // past the limit within one frame.
  if (patches_.size() > 512) std::erase_if(patches_, [&](const auto& kv) { return kv.second.used != frame_; });
  return patches_.emplace(key, std::move(p)).first->second;
}

void ShadowCache::Paint(QPainter& p, const QRectF& shape, float radius, float blur, QColor color, float dpr) {
  if (shape.width() <= 0 || shape.height() <= 0 || color.alpha() == 0) return;
  if (blur <= 0.01f) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    if (radius > 0) p.drawRoundedRect(shape, radius, radius);
    else p.drawRect(shape);
    p.restore();
    return;
  }
  float sigmaDev = blur / 2 * dpr;
  float radiusDev = radius * dpr;
  int e = int(std::ceil(3 * sigmaDev));
  int k = int(std::ceil(radiusDev)) + e;
  int wDev = int(std::lround(shape.width() * dpr)), hDev = int(std::lround(shape.height() * dpr));
  // A smaller shape has no room for both corners and a middle pixel, so it gets an image of its
  // own size.
  bool ninePart = wDev >= 2 * k + 1 && hDev >= 2 * k + 1;
  // Radius and sigma are rounded to quarters and sixteenths of a pixel, so nearly equal shadows
  // share a patch.
  uint64_t key = Mix(Mix(Mix(uint64_t(std::lround(radiusDev * 4)), uint64_t(std::lround(sigmaDev * 16))),
                         uint64_t(color.rgba())),
                     uint64_t(std::lround(dpr * 100)));
  if (!ninePart) key = Mix(Mix(key, uint64_t(wDev) << 32 | uint64_t(hDev)), 0x51);
  const Patch& patch = Get(key, wDev, hDev, radiusDev, sigmaDev, color, dpr, ninePart);
  QRectF outer = shape.adjusted(-patch.pad, -patch.pad, patch.pad, patch.pad);
  if (!ninePart) {
    p.drawImage(outer, patch.image);
    return;
  }
  // Nine parts: corners as they are, edges and middle stretched from one device pixel.
  const QImage& img = patch.image;
  float c = patch.corner;
  int cDev = e + k;
  float xs[4] = {float(outer.left()), float(outer.left()) + c, float(outer.right()) - c, float(outer.right())};
  float ys[4] = {float(outer.top()), float(outer.top()) + c, float(outer.bottom()) - c, float(outer.bottom())};
  int sx[4] = {0, cDev, cDev + 1, img.width()};
  int sy[4] = {0, cDev, cDev + 1, img.height()};
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      QRectF dst(QPointF(xs[i], ys[j]), QPointF(xs[i + 1], ys[j + 1]));
      if (dst.width() <= 0 || dst.height() <= 0) continue;
      QRectF src(QPointF(sx[i], sy[j]), QPointF(sx[i + 1], sy[j + 1]));
      p.drawImage(dst, img, src);
    }
  }
}

void ShadowCache::EndFrame() {
  uint32_t now = ++frame_;
  if (patches_.size() < 256) return;
  // Unsigned subtraction gives the right age even after the frame counter wraps.
  std::erase_if(patches_, [now](const auto& kv) { return now - kv.second.used > 60; });
}

}  // namespace ui::detail
