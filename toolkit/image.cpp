#include <QBuffer>
#include <QImageReader>
#include <QThread>
#include <QXmlStreamReader>
#include <algorithm>

#include "internal/format.h"
#include "toolkit/picture.h"

namespace ui {

using internal::Errorf;
using internal::Fail;

uint64_t NextPictureSerial() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

namespace {

QByteArray Bytes(std::string_view b) { return QByteArray(b.data(), qsizetype(b.size())); }

// Qt takes the first thread that touches it for the application's main thread. Pictures may be
// decoded on workers before the application object exists (a QBuffer is a QObject), so the process's
// first thread claims that role during start-up, before any worker can.
[[maybe_unused]] const bool kMainThreadClaimed = (QThread::currentThread(), true);

}  // namespace

internal::Result<Svg> Svg::Parse(std::string_view bytes) {
  QByteArray data = Bytes(bytes);
  // QtSvg only warns about broken XML; check it first so the caller gets the reason.
  QXmlStreamReader xml(data);
  bool sawSvg = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && !sawSvg) {
      if (xml.name() != QLatin1String("svg")) return Fail(Errorf("not an SVG document (root element %s)", xml.name().toString().toStdString()));
      sawSvg = true;
    }
  }
  if (xml.hasError())
    return Fail(Errorf("line %d: %s", int(xml.lineNumber()), xml.errorString().toStdString()));
  if (!sawSvg) return Fail("not an SVG document");
  auto r = std::make_unique<QSvgRenderer>(data);
  if (!r->isValid()) return Fail("the SVG document could not be read");
  Svg s;
  auto impl = std::make_shared<Impl>();
  impl->data = std::move(data);
  QRectF box = r->viewBoxF();
  if (box.isEmpty()) box = QRectF(QPointF(0, 0), QSizeF(r->defaultSize()));
  impl->natural = {float(box.width()), float(box.height())};
  s.impl_ = std::move(impl);
  return s;
}

Size Svg::NaturalSize() const { return impl_ ? impl_->natural : Size{}; }

namespace detail {

QSvgRenderer* PictureAccess::Renderer(const Svg& s) {
  Svg::Impl* impl = s.impl_.get();
  if (!impl) return nullptr;
  if (!impl->renderer) {
    impl->renderer = std::make_unique<QSvgRenderer>(impl->data);
    impl->renderer->setAspectRatioMode(Qt::KeepAspectRatio);
  }
  return impl->renderer.get();
}

const QImage* PictureAccess::Image(const Bitmap& b) { return b.impl_ ? &b.impl_->image : nullptr; }

Bitmap PictureAccess::Make(QImage image) {
  Bitmap b;
  auto impl = std::make_shared<Bitmap::Impl>();
  // In place where Qt can, so a large picture is not held twice.
  impl->image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  b.impl_ = std::move(impl);
  return b;
}

}  // namespace detail

internal::Result<Bitmap> Bitmap::Decode(std::string_view bytes) {
  QByteArray data = Bytes(bytes);
  QBuffer buf(&data);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  // A PNG goes straight to Qt's own decoder: guessing, even with the format named, first loads every
  // image plugin installed (a dozen libraries) to ask each whether it reads the bytes.
  static constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
  if (bytes.starts_with(kPngSignature)) {
    reader.setFormat(QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
  }
  reader.setAutoTransform(true);
  reader.setAllocationLimit(kPictureAllocationMiB);
  QSize declared = reader.size();
  if (declared.isValid()) {
    int64_t w = declared.width(), h = declared.height();
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide || w * h > kMaxPicturePixels)
      return Fail(Errorf("picture too large (%d × %d)", w, h));
    // A deep picture within those sides (16 bits a channel: 8 bytes a pixel) would still hold twice
    // the pixels' bytes, and its conversion for drawing more on top.
    QImage::Format f = reader.imageFormat();
    int64_t bits = f == QImage::Format_Invalid ? 32 : std::max<int64_t>(32, QImage::toPixelFormat(f).bitsPerPixel());
    if (w * h * bits / 8 > kMaxPictureBytes)
      return Fail(Errorf("picture too large (%d × %d at %d bits a pixel)", w, h, bits));
  }
  QImage img = reader.read();
  if (img.isNull()) {
    std::string why = reader.errorString().toStdString();
    return Fail(why.empty() ? std::string("unknown picture format") : why);
  }
  return detail::PictureAccess::Make(std::move(img));
}

Bitmap Bitmap::FromRgba(int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) return Bitmap();
  QImage img(rgba, width, height, width * 4, QImage::Format_RGBA8888);
  return detail::PictureAccess::Make(img.copy());
}

int Bitmap::Width() const { return impl_ ? impl_->image.width() : 0; }
int Bitmap::Height() const { return impl_ ? impl_->image.height() : 0; }

Bitmap Bitmap::Shrunk(int maxWidth, int maxHeight) const {
  if (!impl_ || (Width() <= maxWidth && Height() <= maxHeight) || maxWidth <= 0 || maxHeight <= 0) return *this;
  QImage s = impl_->image.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return detail::PictureAccess::Make(std::move(s));
}

Color Bitmap::Pixel(int x, int y) const {
  if (!impl_ || x < 0 || y < 0 || x >= Width() || y >= Height()) return Color();
  QColor c = impl_->image.pixelColor(x, y);
  return Color(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha()));
}

}  // namespace ui
