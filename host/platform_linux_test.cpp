#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/platform.h"

namespace host {
namespace {

TEST(LazyLibrary, BindsOnFirstUseAndReportsTheLoadersText) {
  LazyLibrary libc("libc.so.6");
  decltype(::strlen)* len = nullptr;
  ASSERT_TRUE(libc.bind(len, "strlen"));
  EXPECT_EQ(len("vornapp"), 7u);
  // A missing name fails alone; the library stays usable.
  auto missing = libc.symbol("vorn_no_such_function");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Text().find("vorn_no_such_function"), std::string::npos) << missing.error().Text();
  EXPECT_TRUE(libc.symbol("strlen"));

  // A library that is not installed fails every time with the loader's text, naming it.
  LazyLibrary none("libvorn-not-installed.so.9");
  for (int i = 0; i < 2; i++) {
    auto r = none.symbol("strlen");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Text().find("libvorn-not-installed.so.9"), std::string::npos) << r.error().Text();
  }
}

}  // namespace
}  // namespace host
