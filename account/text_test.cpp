/*
 * Checks the URL helpers and trimming on small tables of input and expected output, along with
 * InviteLink, which shows the query escaping inside a whole address.
 */
#include "account/text.h"

#include <gtest/gtest.h>

#include "account/api.h"

namespace account {
namespace {

// The three bytes of 订 give three escapes, and a blank becomes %20 here, not "+".
TEST(Text, PathEscape) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc-XYZ_09.~", "abc-XYZ_09.~"},
      {"$&+:=@", "$&+:=@"},
      {"a/b;c,d?e%f#g h", "a%2Fb%3Bc%2Cd%3Fe%25f%23g%20h"},
      {"订单", "%E8%AE%A2%E5%8D%95"},
      {"\n\x7f", "%0A%7F"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathEscape(c.in), c.out) << c.in;
}

TEST(Text, QueryEscape) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc-XYZ_09.~", "abc-XYZ_09.~"},
      {"a b+c", "a+b%2Bc"},
      {"x&y=z", "x%26y%3Dz"},
      {"$@:/?#%", "%24%40%3A%2F%3F%23%25"},
      {"邀请", "%E9%82%80%E8%AF%B7"},
  };
  for (const auto& c : cases) EXPECT_EQ(QueryEscape(c.in), c.out) << c.in;
}

TEST(Text, InviteLink) {
  // The blank becomes "+", so a real plus must become %2B to stay distinct; an escaped "&" cannot
  // start a second parameter.
  EXPECT_EQ(InviteLink("https://a.example", "AB C+1"), "https://a.example/aff.php?aff=AB+C%2B1");
  EXPECT_EQ(InviteLink("https://a.example", "x&aff=y"), "https://a.example/aff.php?aff=x%26aff%3Dy");
}

TEST(Text, TrimSpace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n\v\fa\n", "a"},
      {"\u3000提示\u3000", "提示"},
      {"\u00a0x\u00a0", "x"},
      {"\u2003\u2028x\u205f\u202f", "x"},
      {"a\u00a0b", "a\u00a0b"},
      {"   ", ""},
      {"\u3000", ""},
      {"", ""},
      {"\xe2\x80", "\xe2\x80"},  // a cut sequence is no blank
      {"\u200bx", "\u200bx"},      // zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.out) << c.in;
}

// Only the exact texts "." and ".." are refused; "..." and ".a" are ordinary names.
TEST(Text, Segment) {
  EXPECT_EQ(*Segment("svc/1", "bad"), "svc%2F1");
  EXPECT_EQ(*Segment("...", "bad"), "...");
  EXPECT_EQ(*Segment(".a", "bad"), ".a");
  for (const char* bad : {"", ".", ".."}) {
    auto r = Segment(bad, "无效");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Text(), "无效");
  }
}

// Either letter case works in the digits, and a "%" without two hex digits after it is kept, even
// at the very end.
TEST(Text, PercentDecode) {
  EXPECT_EQ(PercentDecode("%2e%2E/%2f"), "../\x2f");
  EXPECT_EQ(PercentDecode("100%"), "100%");
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(PercentDecode("%41%"), "A%");
}

}  // namespace
}  // namespace account
