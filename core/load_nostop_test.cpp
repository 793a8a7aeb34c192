// A process whose library lacks one required export ("vorn_Stop").
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/core.h"

namespace core {
namespace {

TEST(LoadWithoutStop, NamesTheMissingExportOnce) {
  setenv("VORN_MOBILE_LIB", VORN_TEST_ENGINE, 1);
  const std::string want = std::string(VORN_TEST_ENGINE) + ": missing vorn_Stop (built without the vornapp feature?)";
  auto first = Load();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Text(), want);

  setenv("VORN_MOBILE_LIB", VORN_TEST_FULL_ENGINE, 1);
  auto second = Load();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), want);
  EXPECT_FALSE(Loaded());
  EXPECT_EQ(Connect(0).error().Text(), want);
}

}  // namespace
}  // namespace core
