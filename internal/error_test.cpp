/*
 * Checks that identity survives wrapping through Errorf and passing through Result, while the
 * message text alone never makes two errors the same.
 */
#include "internal/error.h"

#include <gtest/gtest.h>

#include "internal/format.h"

namespace internal {
namespace {

const Error ErrGone = Error::Sentinel("gone");

TEST(Error, IdentityFollowsTheCauseChain) {
  Error wrapped = Errorf("open %s: %w", "file", ErrGone);
  // Two levels deep, so Is has to walk past the direct cause to find ErrGone.
  Error twice = Errorf("start: %w", wrapped);
  EXPECT_EQ(twice.Text(), "start: open file: gone");
  EXPECT_TRUE(Is(twice, ErrGone));
  EXPECT_TRUE(Is(ErrGone, ErrGone));
  // Same text is not the same error.
  EXPECT_FALSE(Is(Error("gone"), ErrGone));
  EXPECT_FALSE(Is(Errorf("start: %v", ErrGone), ErrGone));  // %v prints, it does not wrap
  ASSERT_NE(twice.Cause(), nullptr);
  EXPECT_EQ(twice.Cause()->Text(), "open file: gone");
}

TEST(Error, ResultCarriesErrors) {
  auto f = [](bool ok) -> Result<int> {
    // Copying the sentinel into the result keeps its node, so Is still recognizes it.
    if (!ok) return Fail(ErrGone);
    return 7;
  };
  EXPECT_EQ(f(true).value(), 7);
  EXPECT_TRUE(Is(f(false).error(), ErrGone));
  Result<> v = Fail("plain");
  EXPECT_EQ(v.error().Text(), "plain");
}

}  // namespace
}  // namespace internal
