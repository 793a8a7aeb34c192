// A process whose library lacks one required export ("vorn_Stop").
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/core.h"
#include "devkit/engine/testing.h"

namespace core {
namespace {

TEST(LoadWithoutStop, NamesTheMissingExportOnce) {
  devkit::testing::SetEnv("VORN_MOBILE_LIB", VORN_TEST_ENGINE);
  // The expected text holds the library's path and the one export that could not be found.
  const std::string want = std::string(VORN_TEST_ENGINE) + ": missing vorn_Stop (built without the vornapp feature?)";
  auto first = Load();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Text(), want);

  // This library would load, but the first failure is kept, so a new path changes nothing.
  devkit::testing::SetEnv("VORN_MOBILE_LIB", VORN_TEST_FULL_ENGINE);
  auto second = Load();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), want);
  EXPECT_FALSE(Loaded());
  // Wrappers hand back the stored load error.
  EXPECT_EQ(Connect(0).error().Text(), want);
}

}  // namespace
}  // namespace core
