// The demo data's HTML has the shapes the client's description parsers read: every plan on sale
// shows figures and feature lines, its coupon codes exist, and the introductions have items.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "account/catintro.h"
#include "account/plandesc.h"

namespace {

using Json = nlohmann::ordered_json;

// Reads the file anew on each call, so the tests share no state. A file that is missing or not
// JSON makes parse throw, which fails the test.
Json Demo() {
  std::ifstream in(VORN_DEVSERVER_DATA);
  return Json::parse(in);
}

TEST(DemoData, PlanDescriptionsParseIntoCards) {
  Json demo = Demo();
  std::set<std::string> codes;
  for (const auto& c : demo["coupons"]) codes.insert(c["code"].get<std::string>());
  int guarantees = 0, strong = 0, coupons = 0;
  for (const auto& p : demo["plans"]) {
    // A plan without the field counts as on sale; the value 0 leaves it out.
    if (p.contains("on_sale") && p["on_sale"] == 0) continue;
    SCOPED_TRACE(p["name"].get<std::string>());
    account::PlanDesc d = account::ParsePlanDesc(p["description"].get<std::string>());
    EXPECT_GE(d.Stats.size(), 2u);
    // ASSERT returns from the test at once, so a plan without groups also skips the remaining
    // plans and the totals below.
    ASSERT_FALSE(d.Groups.empty());
    EXPECT_FALSE(d.Notes.empty());
    guarantees += !d.Guarantee.empty();
    // Summed over groups, so one plan can raise the total more than once.
    for (const auto& g : d.Groups) strong += g.Strong;
    for (const auto& c : d.Coupons) {
      EXPECT_TRUE(codes.count(c.Code)) << c.Code;
      ++coupons;
    }
  }
  EXPECT_GE(guarantees, 4);
  EXPECT_GE(strong, 3);
  EXPECT_GE(coupons, 3);
}

TEST(DemoData, CategoryIntroductionsParseIntoItems) {
  Json demo = Demo();
  int with_items = 0, empty = 0;
  for (const auto& c : demo["categories"]) {
    account::CategoryIntro intro = account::ParseCategoryIntro(c["content"].get<std::string>());
    // An empty introduction is only counted; its title is not compared with the category name.
    if (intro.Empty()) {
      ++empty;
      continue;
    }
    EXPECT_EQ(intro.Title, c["name"].get<std::string>());
    if (!intro.Items.empty()) {
      ++with_items;
      for (const auto& item : intro.Items) EXPECT_FALSE(item.Desc.empty()) << item.Title;
    }
  }
  // These are exact, unlike the minimums for plans, so a new category in the demo data can need a
  // change here. One with a title but no items adds to neither count.
  EXPECT_EQ(with_items, 2);
  EXPECT_EQ(empty, 1) << "one category shows the summary of its plans instead";
}

}  // namespace
