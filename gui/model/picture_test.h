#pragma once
// PNG files of any size for the picture tests: RGBA rows through zlib, a real decoder reads them.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gui::testing {

inline void pngChunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&out](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
  };
  be32(uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A PNG file whose header says w × h RGBA and whose data is raw (filter bytes and rows) through zlib
// at level.
inline std::string pngFile(uint32_t w, uint32_t h, const std::string& raw, int level) {
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<Bytef> packed(size);
  compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), level);
  std::string ihdr;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr += char((v >> s) & 0xFF);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string out = "\x89PNG\r\n\x1a\n";
  pngChunk(out, "IHDR", ihdr);
  pngChunk(out, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), size));
  pngChunk(out, "IEND", "");
  return out;
}

// A w × h picture of one colour.
inline std::string testPng(uint32_t w, uint32_t h, uint32_t rgba = 0x3366CCFF) {
  std::string raw;
  raw.reserve(size_t(h) * (1 + 4 * size_t(w)));
  for (uint32_t y = 0; y < h; ++y) {
    raw += '\0';
    for (uint32_t x = 0; x < w; ++x) {
      for (int s = 24; s >= 0; s -= 8) raw += char((rgba >> s) & 0xFF);
    }
  }
  return pngFile(w, h, raw, 6);
}

// A decompression bomb: a header asking for 30000 × 30000 pixels over a few rows of data.
inline std::string testBombPng() { return pngFile(30000, 30000, std::string(size_t(1 + 4 * 30000) * 4, '\0'), 9); }

}  // namespace gui::testing
