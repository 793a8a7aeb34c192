#pragma once
// Qt side of Svg and Bitmap, for the painter.
#include <QByteArray>
#include <QImage>
#include <QSvgRenderer>
#include <atomic>
#include <cstdint>
#include <memory>

#include "toolkit/image.h"

namespace ui {

uint64_t NextPictureSerial();

struct Svg::Impl {
  uint64_t serial = NextPictureSerial();  // cache key; addresses get reused
  QByteArray data;
  Size natural;
  std::unique_ptr<QSvgRenderer> renderer;  // made on first use, on the UI thread
};

struct Bitmap::Impl {
  uint64_t serial = NextPictureSerial();
  QImage image;  // ARGB32 premultiplied
};

namespace detail {

struct PictureAccess {
  static uint64_t KeyOf(const Svg& s) { return s.impl_ ? s.impl_->serial : 0; }
  static uint64_t KeyOf(const Bitmap& b) { return b.impl_ ? b.impl_->serial : 0; }
  static const QImage* Image(const Bitmap& b);
  static QSvgRenderer* Renderer(const Svg& s);
  static Bitmap Make(QImage image);
};

}  // namespace detail
}  // namespace ui
