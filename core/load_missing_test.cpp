// A process whose library is missing: the first load error stays, and no wrapper reaches a library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/core.h"
#include "devkit/engine/testing.h"

namespace core {
namespace {

TEST(LoadMissing, ErrorIsKeptAndWrappersReturnIt) {
  const std::string missing = std::string(VORN_TEST_ENGINE) + ".missing";
  devkit::testing::SetEnv("VORN_MOBILE_LIB", missing);
  const std::string want =
      std::string(LibraryName) + " not found (build it: `make ENV=vornapp macos` in quoriventa-client-core, or set "
      "VORN_CORE_DIR); looked in [" + missing + "]";
  auto first = Load();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Text(), want);
  EXPECT_FALSE(Loaded());

  // The library now exists, but the attempt is not made again.
  devkit::testing::SetEnv("VORN_MOBILE_LIB", VORN_TEST_FULL_ENGINE);
  auto second = Load();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), want);
  EXPECT_FALSE(Loaded());

  auto r = Request("POST", "/v1/app/login", std::string("{}"));
  EXPECT_FALSE(r.Resp);
  EXPECT_EQ(r.Err.Text(), want);
  EXPECT_EQ(SetAccessToken("").error().Text(), want);
  EXPECT_EQ(ForceGetAppData().error().Text(), want);
  EXPECT_EQ(ProbeLatency("n").error().Text(), want);
  EXPECT_EQ(StopProxy().error().Text(), want);
  EXPECT_EQ(SetMixedInboundPort(0).error().Text(), want);
  EXPECT_EQ(SetRules({}).error().Text(), want);
  EXPECT_EQ(OnAppData([](const std::string&) {}).error().Text(), want);
  EXPECT_EQ(Startup().error().Text(), want);
  // A refused Startup does not freeze the record.
  EXPECT_TRUE(SetDeviceInfo(NewDeviceInfo("1.1.26", "com.vornlumen.main")));
}

}  // namespace
}  // namespace core
