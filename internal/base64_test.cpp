/*
 * Checks the encoder and decoder against fixed pairs, then against each other on binary data, and
 * last feeds the decoder malformed text.
 */
#include "internal/base64.h"

#include <gtest/gtest.h>

namespace internal {
namespace {

TEST(Base64, KnownVectors) {
  // RFC 4648 section 10, plus bytes that use "+" and "/" and a NUL.
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {std::string("\xfb\xff\x00\xbf", 4), "+/8Avw=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    auto d = Base64Decode(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().Text();
    EXPECT_EQ(*d, c.bytes) << c.text;
  }
}

TEST(Base64, RoundTripsEveryByteAndLength) {
  std::string all;
  for (int i = 0; i < 256; i++) all += static_cast<char>(i);
  // Each step of 7 moves the length's remainder modulo 3 on by one, so endings with no, one and
  // two padding characters all occur.
  for (size_t n = 0; n <= all.size(); n += 7) {
    auto d = Base64Decode(Base64Encode(all.substr(0, n)));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, all.substr(0, n));
  }
}

TEST(Base64, RejectsWhatIsNotStandardBase64) {
  // "Zh==" and "Zm9=" have a valid length and alphabet and fail only on the non-zero bits under
  // their padding.
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm9v YmFy", "Zm-v", "Zm_v", "Z===", "=Zg=", "Zg==Zg==",
                          "Zh==", "Zm9=", "abc-token.with.dots"}) {
    auto d = Base64Decode(bad);
    EXPECT_FALSE(d) << bad;
    if (!d) {
      EXPECT_NE(d.error().Text().find("illegal base64 data at input byte"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace internal
