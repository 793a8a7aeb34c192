#include "host/appconfig.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(AppConfig, EmbeddedDocumentGivesTheBuildValues) {
  const AppConfig& c = appConfig();
  EXPECT_EQ(c.ProductName, "沃恩加速器");
  EXPECT_EQ(c.Slug, "vornapp");
  EXPECT_EQ(c.Identifier, "com.vornlumen.main");
  EXPECT_EQ(c.Version, "1.1.26");
}

TEST(AppConfig, FrameworkVersionWinsOnceItIsSet) {
  EXPECT_EQ(appVersion(), "1.1.26");
  setFrameworkVersion([] { return std::string("2.0.0"); });
  EXPECT_EQ(appVersion(), "2.0.0");
  setFrameworkVersion([] { return std::string(); });  // a framework without a version set
  EXPECT_EQ(appVersion(), "1.1.26");
  setFrameworkVersion(nullptr);
  EXPECT_EQ(appVersion(), "1.1.26");
}

}  // namespace
}  // namespace host
