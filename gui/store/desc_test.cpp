// The buy page's figures and the description pieces it derives: cards' cycle and price, the summary
// line, the monthly equivalent, the name split and the category's feature summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/model/fake_test.h"
#include "gui/store/buy.h"
#include "gui/store/desc.h"

namespace gui {
namespace {

// Checks the derived figures and the description helpers with plans built in place, so no
// catalogue has to be loaded. This builder makes a cycle that is offered unless a case passes
// another `visible`, which keeps the tables down to the values that decide the outcome. The
// description tests also write to the cache in buy.descs directly, to tell a cached result from a
// fresh parse.
account::Cycle cycle(std::string uuid, int64_t months, double price, int64_t visible = 1) {
  account::Cycle c;
  c.UUID = uuid;
  c.Name = uuid + "名";
  c.Months = months;
  c.Price = price;
  c.Visible = visible;
  return c;
}

TEST(BuyFigures, EntryCycleIsTheShortestThenCheapestOffered) {
  struct Case {
    const char* name;
    std::vector<account::Cycle> cycles;
    std::string want;
  };
  // Months decide before price: the 12-month cycle loses to both monthly ones, and 9 then beats
  // 10. A Visible of 0 and one of 2 both count as not offered.
  const Case cases[] = {
      {"shortest, then cheaper", {cycle("y", 12, 100), cycle("m1", 1, 10), cycle("m2", 1, 9)}, "m2"},
      {"equal months and price keep the earlier", {cycle("a", 1, 9), cycle("b", 1, 9)}, "a"},
      {"hidden cycles are not offered", {cycle("h", 1, 1, 2), cycle("q", 3, 25)}, "q"},
      {"none offered gives the empty cycle", {cycle("h", 1, 1, 0)}, ""},
  };
  for (const auto& c : cases) {
    account::Plan p;
    p.Cycles = c.cycles;
    EXPECT_EQ(entryCycle(p).UUID, c.want) << c.name;
  }
}

TEST(BuyFigures, PricesPerMonthAndSpecs) {
  // 25 / 3 is shown as 8.33, while 120 / 12 drops its decimals. A single month has no equivalent
  // to show, and zero months give an empty text too.
  EXPECT_EQ(perMonth(cycle("q", 3, 25)), "折合 8.33元/月");
  EXPECT_EQ(perMonth(cycle("y", 12, 120)), "折合 10元/月");
  EXPECT_EQ(perMonth(cycle("m", 1, 10)), "");
  EXPECT_EQ(perMonth(cycle("z", 0, 10)), "");

  struct Case {
    double price;
    std::string want;
  };
  // The card rounds through cents like the checkout: 2.675 is 268 cents.
  for (const auto& c : std::vector<Case>{{9, "9.00"}, {2.675, "2.68"}, {0.005, "0.01"}, {12.5, "12.50"}, {0, "0.00"}}) {
    EXPECT_EQ(cardPrice(c.price), c.want) << c.price;
  }

  account::Plan a;
  a.DeviceLimit = 5;
  EXPECT_EQ(planSpecs(a), "不限流量 · 5 台设备");
  account::Plan b;
  b.TrafficGB = 100;
  b.ResetMonthly = 1;
  b.BandwidthMbps = 300;
  EXPECT_EQ(planSpecs(b), "每月 100 GB · 300 Mbps");
  b.ResetMonthly = 0;
  b.TrafficGB = 1.5;
  EXPECT_EQ(planSpecs(b), "总流量 1.5 GB · 300 Mbps");
}

TEST(BuyFigures, TabLabelSplitsShortHeads) {
  struct Case {
    std::string name, rest, head;
  };
  // The second case covers the ASCII colon and trimming on both sides. The third has a head of six
  // characters, and the next two lack a head or a rest, so all three come back whole.
  const Case cases[] = {
      {"入门：轻量套餐", "轻量套餐", "入门"},
      {" 入门 : 轻量 ", "轻量", "入门"},
      {"国际专线加速：稳定", "国际专线加速：稳定", ""},
      {"：轻量", "：轻量", ""},
      {"入门：", "入门：", ""},
      {"Team", "Team", ""},
  };
  for (const auto& c : cases) {
    auto [rest, head] = tabLabel(c.name);
    EXPECT_EQ(rest, c.rest) << c.name;
    EXPECT_EQ(head, c.head) << c.name;
  }
}

TEST(BuyDescriptions, ParsedOncePerCatalogueAndSummarisedOnce) {
  buyState buy;
  account::Plan a;
  a.UUID = "a";
  // The two plans swap roles for two texts: "专线加速" is bold here and a plain paragraph in b, while
  // "说明" is a plain paragraph here and a ticked feature in b. As a is read first, its placing wins
  // and b adds only "客服".
  a.Description = "<p><span>✓</span><b>专线加速</b></p><p><span>✓</span><span>多设备</span></p><p>说明</p>";
  account::Plan b;
  b.UUID = "b";
  b.Description = "<p><span>✓</span><span>说明</span></p><p><span>✓</span><span>多设备</span></p>"
                  "<p><span>✓</span><span>客服</span></p><p>专线加速</p>";
  EXPECT_EQ(planDesc(buy, a).Groups.size(), 2u);
  // A mark that the description doesn't contain: a second parse would lose it.
  buy.descs["a"].Guarantee = "cached";
  EXPECT_EQ(planDesc(buy, a).Guarantee, "cached");  // not parsed again
  buy.descs.clear();

  featureSummary f = categoryFeatures(buy, {a, b});
  EXPECT_EQ(f.strong, (std::vector<std::string>{"专线加速"}));
  EXPECT_EQ(f.other, (std::vector<std::string>{"多设备", "客服"}));
  EXPECT_EQ(f.notes, (std::vector<std::string>{"说明"}));
}

TEST(BuyDescriptions, GuaranteeOfTheSelectedCategory) {
  testing::Harness t;
  Model& m = *t.m;
  account::Plan a, b;
  a.UUID = "a";
  a.Category = "甲";
  b.UUID = "b";
  b.Category = "乙";
  m.buy.plans = {a, b};
  m.buy.categories = {"甲", "乙"};
  // Seeding the cache by UUID stands in for a parsed description. Plan a has no entry, so its
  // empty description is parsed and yields no guarantee.
  m.buy.descs["b"].Guarantee = "七天退款";
  m.buy.cat = 0;
  EXPECT_EQ(guarantee(m), "3 天无理由全额退款保证");
  m.buy.cat = 1;
  EXPECT_EQ(guarantee(m), "七天退款");
}

}  // namespace
}  // namespace gui
