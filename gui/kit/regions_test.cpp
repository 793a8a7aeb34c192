/*
 * Checks the region table row by row on a sample and in its general form, then the lookup that
 * cleans up a code before searching. Expected rows are compared as whole region values,
 * coordinates included, with no tolerance.
 */
#include "gui/kit/regions.h"

#include <gtest/gtest.h>

#include <set>

namespace gui {
namespace {

TEST(Regions, TableHoldsTheFixedRows) {
  const auto& table = regionTable();
  // An exact count, so adding or removing a row means changing this number too.
  EXPECT_EQ(table.size(), 73u);
  struct Case {
    const char* code;
    region row;
  };
  const Case cases[] = {
      {"HK", {"香港", "asia", 114.17, 22.32}},   {"ID", {"印度尼西亚", "asia", 106.85, -6.21}},
      {"IR", {"伊朗", "me", 51.39, 35.69}},       {"GB", {"英国", "eu", -0.13, 51.51}},
      {"UK", {"英国", "eu", -0.13, 51.51}},       {"IS", {"冰岛", "eu", -21.94, 64.15}},
      {"US", {"美国", "na", -118.24, 34.05}},     {"PE", {"秘鲁", "sa", -77.04, -12.05}},
      {"NZ", {"新西兰", "oc", 174.76, -36.85}},   {"MA", {"摩洛哥", "af", -7.59, 33.57}},
  };
  for (const Case& c : cases) {
    auto it = table.find(c.code);
    // ASSERT rather than EXPECT, because the next line dereferences the iterator.
    ASSERT_NE(it, table.end()) << c.code;
    EXPECT_EQ(it->second, c.row) << c.code;
  }
  // The continent groups a row may use; a misspelt one in any row fails below.
  const std::set<std::string> groups{"asia", "me", "eu", "na", "sa", "oc", "af"};
  for (const auto& [code, row] : table) {
    EXPECT_EQ(code.size(), 2u) << code;
    EXPECT_TRUE(groups.count(row.cont)) << code;
    EXPECT_FALSE(row.name.empty()) << code;
  }
}

TEST(Regions, Lookup) {
  const region gb{"英国", "eu", -0.13, 51.51};
  struct Case {
    const char* code;
    bool known;
    region row;
  };
  // U+3000, the ideographic space, must be trimmed like ASCII blanks. "GBR" shows that a longer
  // code is not cut down to "GB".
  const Case cases[] = {
      {"  uk ", true, gb},
      {"gb", true, gb},
      {"\u3000Jp\t", true, {"日本", "asia", 139.69, 35.69}},
      {"", false, {}},
      {"   ", false, {}},
      {"ZZ", false, {}},
      {"GBR", false, {}},
  };
  for (const Case& c : cases) {
    auto [row, known] = regionOf(c.code);
    EXPECT_EQ(known, c.known) << "\"" << c.code << "\"";
    // For an unknown code the row must equal a default region: empty strings and 0 for both
    // coordinates.
    EXPECT_EQ(row, c.row) << "\"" << c.code << "\"";
  }
}

}  // namespace
}  // namespace gui
