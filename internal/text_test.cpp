#include "internal/text.h"

#include <gtest/gtest.h>

namespace internal {
namespace {

TEST(Text, TrimSpace) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"  a b  ", "a b"},
      {"\xE3\x80\x80中文\xC2\xA0", "中文"},            // ideographic space, no-break space
      {"\xE2\x80\x8A" "x" "\xE2\x80\xA9", "x"},          // hair space, paragraph separator
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},          // zero-width space is not white space
      {"\xFF ", "\xFF"},                                 // invalid bytes stay
      {" \xE3\x80", "\xE3\x80"},                        // a cut sequence is not a space
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace internal
