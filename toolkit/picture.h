#pragma once
// Qt side of Svg and Bitmap, for the painter.
#include <QByteArray>
#include <QImage>
#include <QSvgRenderer>
#include <memory>

#include "toolkit/image.h"

namespace ui {

struct Svg::Impl {
  QByteArray data;
  Size natural;
  std::unique_ptr<QSvgRenderer> renderer;  // made on first use, on the UI thread
};

struct Bitmap::Impl {
  QImage image;  // ARGB32 premultiplied
};

namespace detail {

struct PictureAccess {
  static uintptr_t KeyOf(const Svg& s) { return reinterpret_cast<uintptr_t>(s.impl_.get()); }
  static uintptr_t KeyOf(const Bitmap& b) { return reinterpret_cast<uintptr_t>(b.impl_.get()); }
  static const QImage* Image(const Bitmap& b);
  static QSvgRenderer* Renderer(const Svg& s);
  static Bitmap Make(QImage image);
};

}  // namespace detail
}  // namespace ui
