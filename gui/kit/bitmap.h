#pragma once
// A decoded picture: 8-bit RGBA rows, not premultiplied.
#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/error.h"

namespace gui {

struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, row after row
};

// Decodes a PNG picture; the error is the decoder's text.
internal::Result<Bitmap> decodePng(std::string_view bytes);

}  // namespace gui
