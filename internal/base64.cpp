/*
 * Encodes three bytes as four characters and decodes four characters back to three, holding each
 * group in the low 24 bits of a 32-bit integer. Encoding indexes the alphabet by 6-bit value, and
 * decoding uses a reverse table built from that same alphabet, so the two can't drift apart. The
 * encoder has no failure result, while the decoder stops at the first group it refuses and returns
 * an error with a byte offset.
 */
#include "internal/base64.h"

#include <array>
#include <cstdint>

#include "internal/format.h"

namespace internal {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet, "=" among them, stay at -1, so the decoder rejects padding that
// stands where a digit belongs.
constexpr std::array<int8_t, 256> decodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; i++) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kDecode = decodeTable();

Error illegal(size_t at) { return Errorf("illegal base64 data at input byte %d", at); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  // Reports the start of the incomplete group: 6 characters give 6 / 4 * 4 = 4.
  if (text.size() % 4 != 0) return Fail(illegal(text.size() / 4 * 4));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    if (last) {
      if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    }
    // Padding counts as zero digits, which keeps the shifts the same: "Zh==" gives 25, 33, 0, 0,
    // whose low 16 bits are 0x1000, so it is refused below.
    uint32_t n = 0;
    for (size_t j = 0; j < 4; j++) {
      int8_t d = 0;
      if (j < 4 - static_cast<size_t>(pad)) {
        d = kDecode[static_cast<unsigned char>(text[i + j])];
        if (d < 0) return Fail(illegal(i + j));
      }
      n = n << 6 | static_cast<uint32_t>(d);
    }
    // Bits under the padding must be zero, else two texts would give the same bytes.
    if ((pad == 1 && (n & 0xff)) || (pad == 2 && (n & 0xffff))) return Fail(illegal(i + 3 - static_cast<size_t>(pad)));
    out += static_cast<char>(n >> 16 & 0xff);
    if (pad < 2) out += static_cast<char>(n >> 8 & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

}  // namespace internal
