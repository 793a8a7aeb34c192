/*
 * Decodes a PNG in memory with libpng's simplified API in two steps: the header is read first, so
 * the size can be checked before memory is set aside, then the pixels go into the bitmap. Each way
 * out frees the image state.
 */
#include "gui/kit/bitmap.h"

#include <png.h>

#include <cstring>

namespace gui {

namespace {
// Refuse pictures whose pixels alone would take more than 256 MB.
constexpr uint64_t maxPixels = 64u << 20;
}  // namespace

internal::Result<Bitmap> decodePng(std::string_view bytes) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    std::string err = img.message;
    png_image_free(&img);
    return internal::Fail(err);
  }
  // Widening first keeps the product from wrapping in 32 bits; 8192 × 8192 is exactly the limit
  // and passes.
  if (uint64_t(img.width) * img.height > maxPixels) {
    png_image_free(&img);
    return internal::Fail("picture too large");
  }
  // Must be set before PNG_IMAGE_SIZE, which takes the four bytes a pixel from it.
  img.format = PNG_FORMAT_RGBA;
  Bitmap bmp;
  bmp.width = int(img.width);
  bmp.height = int(img.height);
  bmp.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, bmp.rgba.data(), 0, nullptr)) {
    std::string err = img.message;
    png_image_free(&img);
    return internal::Fail(err);
  }
  png_image_free(&img);
  return bmp;
}

}  // namespace gui
