#include "host/appconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace host {
namespace {

bool allOf(const std::string& s, const char* allowed) {
  return !s.empty() && s.find_first_not_of(allowed) == std::string::npos;
}

// Each value read from the embedded document has its own form, so a value read from the wrong key or
// missing shows; the values themselves belong to the document.
TEST(AppConfig, EmbeddedDocumentGivesTheBuildValues) {
  const AppConfig& c = appConfig();
  EXPECT_FALSE(c.ProductName.empty());
  EXPECT_EQ(c.ProductName.find_first_of("\n\t\r"), std::string::npos);
  EXPECT_TRUE(allOf(c.Slug, "abcdefghijklmnopqrstuvwxyz0123456789-")) << c.Slug;
  // A reverse domain name: lowercase labels, at least three.
  EXPECT_TRUE(allOf(c.Identifier, "abcdefghijklmnopqrstuvwxyz0123456789-.")) << c.Identifier;
  EXPECT_GE(std::count(c.Identifier.begin(), c.Identifier.end(), '.'), 2) << c.Identifier;
  EXPECT_EQ(c.Identifier.find(".."), std::string::npos) << c.Identifier;
  EXPECT_NE(c.Identifier.front(), '.');
  EXPECT_NE(c.Identifier.back(), '.');
  // Three dotted numbers.
  EXPECT_TRUE(allOf(c.Version, "0123456789.")) << c.Version;
  EXPECT_EQ(std::count(c.Version.begin(), c.Version.end(), '.'), 2) << c.Version;
  EXPECT_EQ(c.Version.find(".."), std::string::npos) << c.Version;
  EXPECT_NE(c.Version.front(), '.');
  EXPECT_NE(c.Version.back(), '.');
  EXPECT_NE(c.ProductName, c.Slug);
  EXPECT_EQ(&appConfig(), &c) << "read once";
}

TEST(AppConfig, FrameworkVersionWinsOnceItIsSet) {
  const std::string own = appConfig().Version;
  EXPECT_EQ(appVersion(), own);
  setFrameworkVersion([] { return std::string("2.0.0-framework"); });
  EXPECT_EQ(appVersion(), "2.0.0-framework");
  setFrameworkVersion([] { return std::string(); });  // a framework without a version set
  EXPECT_EQ(appVersion(), own);
  setFrameworkVersion(nullptr);
  EXPECT_EQ(appVersion(), own);
}

}  // namespace
}  // namespace host
