// A process whose library has none of the optional exports: the proxy group and the mixed-port setter.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/core.h"
#include "devkit/engine/testing.h"

namespace core {
namespace {

TEST(LoadWithoutOptional, ProxyGroupAndMixedPortTexts) {
  devkit::testing::SetEnv("VORN_MOBILE_LIB", VORN_TEST_ENGINE);
  devkit::testing::SetEnv("VORN_LOG", "off");
  ASSERT_TRUE(Load());
  EXPECT_TRUE(Loaded());
  const std::string noProxy = "the core library has no local proxy mode (rebuild quoriventa-client-core)";
  EXPECT_EQ(StartProxy("hk-1", "rule", 7897).error().Text(), noProxy);
  EXPECT_EQ(SetProxyTagAndMode("hk-1", "global").error().Text(), noProxy);
  EXPECT_TRUE(StopProxy());
  EXPECT_TRUE(SetProxyAllowIPv6(true));
  EXPECT_TRUE(SetMixedInboundPort(0));
  EXPECT_EQ(SetMixedInboundPort(7897).error().Text(),
            "the core library cannot set the proxy port (rebuild quoriventa-client-core)");
  // The required part works as usual.
  EXPECT_TRUE(SetTagAndMode("hk-1", "rule"));
}

}  // namespace
}  // namespace core
