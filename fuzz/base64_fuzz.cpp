// internal/base64: encoding then decoding gives the bytes back, and a text that decodes is the one
// encoding of what it decodes to (the decoder is strict).
#include "fuzz/check.h"
#include "internal/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzz::text(data, size);
  std::string encoded = internal::Base64Encode(in);
  fuzz::check(encoded.size() % 4 == 0, "encoded length is a multiple of four", encoded);
  auto back = internal::Base64Decode(encoded);
  fuzz::check(back.has_value() && *back == in, "decode(encode(x)) == x", encoded);
  if (auto decoded = internal::Base64Decode(in)) {
    fuzz::check(internal::Base64Encode(*decoded) == in, "encode(decode(t)) == t");
  } else {
    fuzz::check(!decoded.error().Text().empty(), "a decoding error has a text");
  }
  return 0;
}
