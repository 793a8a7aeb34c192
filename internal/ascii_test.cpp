#include "internal/ascii.h"

#include <gtest/gtest.h>

namespace internal {
namespace {

TEST(Ascii, LowerAndUpper) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view in, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"AZaz09", "azaz09", "AZAZ09"},
      {"@[`{", "@[`{", "@[`{"},                                  // the neighbours of the letters
      {"Bearer x", "bearer x", "BEARER X"},
      {"\xC3\x84\xC3\xA4", "\xC3\x84\xC3\xA4", "\xC3\x84\xC3\xA4"},  // Ä ä: UTF-8 stays
      {"\xC4\xB0i", "\xC4\xB0i", "\xC4\xB0I"},                      // İ is not an ASCII letter
      {"\xFF\xC0\xE0", "\xFF\xC0\xE0", "\xFF\xC0\xE0"},              // Latin-1 bytes stay too
      {"a\0B"sv, "a\0b"sv, "A\0B"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsciiLower(c.in), c.lower) << c.in;
    EXPECT_EQ(AsciiUpper(c.in), c.upper) << c.in;
  }
}

TEST(Ascii, EqualFold) {
  struct Case {
    std::string_view a, b;
    bool want;
  } cases[] = {
      {"", "", true},
      {"HTTP", "http", true},
      {"hTtPs", "HtTpS", true},
      {"http", "https", false},
      {"@", "`", false},                            // 0x40 and 0x60 differ by the case bit only
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},              // Ä and ä are not folded
      {"\xC3\x84", "\xC3\x84", true},
      {"K", "\xE2\x84\xAA", false},                 // nor is the Kelvin sign
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " " << c.b;
    EXPECT_EQ(EqualFold(c.b, c.a), c.want) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace internal
