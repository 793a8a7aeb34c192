#pragma once
// Pictures: SVG documents and decoded bitmaps. Both are cheap to copy (shared, immutable) and can be
// made before the UI starts; they are drawn on the UI thread only.
#include <cstdint>
#include <memory>
#include <string_view>

#include "internal/error.h"
#include "toolkit/geom.h"

namespace ui {

namespace detail {
struct PictureAccess;
}

class Svg {
 public:
  Svg() = default;
  // Parses an SVG document; fails with the parser's complaint when it is not one.
  static internal::Result<Svg> Parse(std::string_view bytes);

  bool Empty() const { return !impl_; }
  // The size of the view box (the document's own units).
  Size NaturalSize() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  friend struct detail::PictureAccess;
};

// The largest picture Bitmap::Decode makes: a side and the pixels in all. The size a picture declares
// is checked before any pixel is decoded, so a small file cannot ask for a huge allocation.
inline constexpr int64_t kMaxPictureSide = 4096;
inline constexpr int64_t kMaxPicturePixels = kMaxPictureSide * kMaxPictureSide;
// The bytes a decoded picture may hold at the depth its file declares (16 bits a channel takes twice
// those of 8); its conversion for drawing, at 4 bytes a pixel, is no larger.
inline constexpr int64_t kMaxPictureBytes = kMaxPicturePixels * 4;
// What the decoder may allocate at most, in MiB: 32 megapixels at 4 bytes each, for the formats whose
// header tells less than their frames need.
inline constexpr int kPictureAllocationMiB = 128;

class Bitmap {
 public:
  Bitmap() = default;
  // Decodes PNG, JPEG, GIF (first frame), BMP or WebP; fails with the decoder's message, and without
  // decoding when the declared size is beyond kMaxPictureSide or kMaxPicturePixels, or its pixels at
  // the declared depth beyond kMaxPictureBytes.
  static internal::Result<Bitmap> Decode(std::string_view bytes);
  // Straight (not premultiplied) RGBA rows, 4 bytes a pixel.
  static Bitmap FromRgba(int width, int height, const uint8_t* rgba);

  bool Empty() const { return !impl_; }
  int Width() const;
  int Height() const;
  // A copy no larger than maxWidth × maxHeight (aspect kept, smooth filter); this one when it fits.
  Bitmap Shrunk(int maxWidth, int maxHeight) const;
  // The pixel at (x, y), for tests.
  Color Pixel(int x, int y) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
  friend struct detail::PictureAccess;
};

}  // namespace ui
