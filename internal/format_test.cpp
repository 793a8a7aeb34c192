/*
 * Checks the formatter by comparing its output with literal expected text. Sprintf takes most
 * cases through argument wrapping and Format, while the last checks call TruncateRunes directly on
 * malformed UTF-8. The tests share no state, so they can run in any order.
 */
#include "internal/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace internal {
namespace {

// Wrong, missing and surplus arguments show up as %! markers in the text, so callers get a string
// in those cases too. 1.005 has no exact double and is stored slightly below, hence 1.00 at two
// digits.
TEST(Format, Verbs) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("请求失败 (HTTP %d)", 502), "请求失败 (HTTP 502)"},
      {Sprintf("%d/%d", int64_t{-5}, uint64_t{18446744073709551615u}), "-5/18446744073709551615"},
      {Sprintf("%02d:%02d", 9, 5), "09:05"},
      {Sprintf("%04d-%02d-%02d", 2026, 1, 31), "2026-01-31"},
      {Sprintf("%s|%v|%v", "a", true, 3), "a|true|3"},
      {Sprintf("%q", "say \"hi\"\n\x01"), "\"say \\\"hi\\\"\\n\\x01\""},
      {Sprintf("%q", "中文"), "\"中文\""},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%[1]s-%[1]s", "x"), "x-x"},
      {Sprintf("%5s|%-5s|", "ab", "ab"), "   ab|ab   |"},
      {Sprintf("%.2f", 1.005), "1.00"},
      {Sprintf("%x", 255), "ff"},
      {Sprintf("%d", "text"), "%!d(string=text)"},
      {Sprintf("%d %d", 1), "1 %!d(MISSING)"},
      {Sprintf("%d", 1, 2), "1%!(EXTRA 2)"},
      {Sprintf("%[2]s %[1]s", "a", "b"), "b a"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports each row that differs.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, ShortestFloat) {
  struct Case {
    double v;
    const char* g;
  } cases[] = {
      {0, "0"},           {1, "1"},         {0.1, "0.1"},          {1.5, "1.5"},
      {123456, "123456"}, {1e6, "1e+06"},   {1234567, "1.234567e+06"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sprintf("%g", c.v), c.g) << c.v;
  EXPECT_EQ(Sprintf("%g", std::nan("")), "NaN");
  EXPECT_EQ(Sprintf("%v", 1e6), "1000000");  // %v switches to an exponent only from 1e21
  EXPECT_EQ(Sprintf("%v", 1e21), "1e+21");
}

TEST(Format, PrecisionCutsOnCodePoints) {
  std::string s = "ab中文def";
  // Precision counts code points, not bytes: these three take 1 + 1 + 3 = 5 bytes.
  EXPECT_EQ(Sprintf("%.3s", s), "ab中");
  EXPECT_EQ(Sprintf("%.200s", s), s);
  // An explicit zero precision means no text, unlike leaving the precision out.
  EXPECT_EQ(Sprintf("%.0s", s), "");
  // Invalid bytes count as one each and are never split from what follows.
  std::string bad = "\xff\xfe" "x";
  EXPECT_EQ(TruncateRunes(bad, 2), "\xff\xfe");
  // A cut inside a truncated sequence keeps the whole byte run valid.
  std::string cut = "中文";
  EXPECT_EQ(TruncateRunes(cut, 1), "中");
  // Four bytes are one whole three-byte character plus the lead byte of the next; that lone byte
  // counts as the second code point, so nothing is cut.
  EXPECT_EQ(TruncateRunes(cut.substr(0, 4), 2), cut.substr(0, 4));
}

}  // namespace
}  // namespace internal
