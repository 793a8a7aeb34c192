#include "gui/kit/text.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

TEST(Text, TrimSpace) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  us ", "us"},
      {"\u00a0us\u3000", "us"},
      {"\u2000\u200a a b \u2028\u2029\u202f\u205f\u0085", "a b"},
      {"\u200bus", "\u200bus"},  // zero-width space is not white space
      {"us\xe3\x80", "us\xe3\x80"},  // a cut sequence is left alone
      {"\x80 us", "\x80 us"},
      {"中 文", "中 文"},
  };
  for (const Case& c : cases) EXPECT_EQ(trimSpace(c.in), c.out) << c.in;
}

TEST(Text, AsciiCase) {
  EXPECT_EQ(asciiLower("Es-CT 中"), "es-ct 中");
  EXPECT_EQ(asciiUpper("uk\xc3\xa9"), "UK\xc3\xa9");
}

}  // namespace
}  // namespace gui
