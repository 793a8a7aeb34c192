// The dedicated lines' texts, the shop's cart and prices, the offer helpers, and the value-added slot's
// operations against the recording fakes.
#include <gtest/gtest.h>

#include "gui/account/zone_test.h"
#include "gui/model/dedi.h"
#include "gui/model/fake_test.h"
#include "gui/model/model.h"
#include "gui/model/vas.h"

namespace gui {
namespace {

using namespace std::chrono_literals;
using account::VasChoice;
using account::VasProduct;
using account::VasShop;
using account::VasTier;

// City and product default to empty, so a case names only the fields its text depends on.
Server line(std::string name, std::string iso, std::string city = "", std::string product = "") {
  Server s = testing::node(std::move(name), 0, 0, true);
  s.ISO = std::move(iso);
  s.City = std::move(city);
  s.Product = std::move(product);
  return s;
}

// The cases sit around the whole-hundred rule: 1050 and 1250 stay in Mbps, while 1100 and 1500
// turn into Gbps with one decimal.
TEST(DediTexts, BandwidthLabel) {
  struct {
    int64_t mbps;
    const char* want;
  } cases[] = {{0, "0 Mbps"},      {50, "50 Mbps"},     {999, "999 Mbps"},     {1000, "1 Gbps"}, {1050, "1050 Mbps"},
               {1100, "1.1 Gbps"}, {1250, "1250 Mbps"}, {1500, "1.5 Gbps"},    {2000, "2 Gbps"}, {10000, "10 Gbps"}};
  for (const auto& c : cases) EXPECT_EQ(bandwidthLabel(c.mbps), c.want) << c.mbps;
}

TEST(DediTexts, TitlesAndPlaces) {
  // The keys are line names. The padded and the all-blank remark check that trimming happens when
  // a remark is read, not only when it is saved.
  std::map<std::string, std::string> names{{"1.1.1.1", "  家里  "}, {"2.2.2.2", "   "}, {"5.5.5.5", "东京"}};
  struct {
    Server s;
    const char* title;
    const char* place;      // the dialogs' sub line
    const char* placeLine;  // the row's second line
  } cases[] = {
      {line("1.1.1.1", "JP", "东京"), "家里", "家里 · 东京", "日本-东京"},
      // A blank remark is no remark: the city stands.
      {line("2.2.2.2", "JP", "东京"), "东京", "东京", "日本-东京"},
      // No city: the region's name is the city.
      {line("3.3.3.3", "JP"), "日本", "日本", "日本"},
      // A city equal to the region's name is not repeated.
      {line("3.3.3.4", "SG", "新加坡"), "新加坡", "新加坡", "新加坡"},
      {line("4.4.4.4", "ZZ"), "独享 IP", "独享 IP", ""},
      {line("4.4.4.5", "ZZ", "", "  住宅 IP  "), "独享 IP", "独享 IP", "住宅 IP"},
      {line("4.4.4.6", "ZZ", "某城"), "某城", "某城", "某城"},
      // A remark equal to the city: no " · " repetition.
      {line("5.5.5.5", "JP", "东京"), "东京", "东京", "日本-东京"},
  };
  // All three texts are checked on the same line, so a change to one fallback shows whether the
  // others still agree with it.
  for (const auto& c : cases) {
    EXPECT_EQ(dediTitle(names, c.s), c.title) << c.s.Name;
    EXPECT_EQ(dediPlace(names, c.s), c.place) << c.s.Name;
    EXPECT_EQ(dediPlaceLine(c.s), c.placeLine) << c.s.Name;
  }
}

TEST(DediTexts, ExpiryAndCountdown) {
  // The expiry is printed in local time, so the zone is fixed to make the result independent of
  // the machine: 01:05 UTC becomes 09:05.
  testing::Zone zone("Asia/Shanghai");
  Server s = line("1.1.1.1", "JP");
  EXPECT_EQ(dediExpiry(s), "长期有效");
  s.Expiry = "2026-09-01";
  EXPECT_EQ(dediExpiry(s), "2026-09-01");
  // Expiry keeps its text from above, so this also shows that the exact time takes precedence over
  // it.
  s.ExpiresAt = std::chrono::sys_days(std::chrono::year(2026) / 3 / 7) + 1h + 5min;  // 09:05 in Shanghai
  EXPECT_EQ(dediExpiry(s), "2026/03/07 09:05 到期");

  // Time left is rounded up, so one nanosecond past 119 seconds still shows 120 and the last
  // millisecond shows 1. Time already past shows 0, not a negative number.
  struct {
    std::chrono::nanoseconds left;
    int64_t shown;
  } cases[] = {{120s, 120}, {119s + 1ns, 120}, {119s, 119}, {1ms, 1}, {0s, 0}, {-3s, 0}};
  for (const auto& c : cases) EXPECT_EQ(revealSeconds(c.left), c.shown) << c.left.count();
}

TEST(DediTexts, Remarks) {
  EXPECT_EQ(remarkOf("  家里的线路  "), "家里的线路");
  // The limit counts characters, not bytes: the twenty kept here take sixty bytes in UTF-8, so
  // cutting by bytes would fail this line.
  EXPECT_EQ(remarkOf("一二三四五六七八九十一二三四五六七八九十超出的五字"), "一二三四五六七八九十一二三四五六七八九十");
  EXPECT_EQ(remarkOf("abcdefghijklmnopqrstuvwxy"), "abcdefghijklmnopqrst");
  EXPECT_EQ(remarkOf("   "), "");
}

// ---- The shop ----

VasProduct product(std::string sku, std::string city, std::string cc, int64_t days, int64_t price, bool available = true,
                   int64_t max = 5, std::optional<int64_t> stock = std::nullopt) {
  VasProduct p;
  p.SKU = std::move(sku);
  // The city is stored as an attribute, which is where City() finds it.
  p.Attrs["city"] = std::move(city);
  p.CountryCode = std::move(cc);
  p.DurationDays = days;
  p.PriceCents = price;
  p.Available = available;
  p.MaxQuantity = max;
  // An absent stock means that no figure was given, which is different from 0: the first can be
  // bought, the second can't.
  p.Stock = stock;
  return p;
}

// Days, bandwidth and cart are left untouched, so each case has to set the choices it relies on
// before asking for stock or prices.
vasState shopOf(std::vector<VasProduct> products, std::vector<VasTier> tiers = {}) {
  vasState v;
  v.kind = "buy";
  VasShop shop;
  shop.Products = std::move(products);
  // Without tiers the key is left out altogether, which covers the lookup of a missing key instead
  // of an empty list.
  if (!tiers.empty()) shop.Options["bandwidth"] = std::move(tiers);
  v.shop = std::move(shop);
  return v;
}

TEST(DediShop, StockTable) {
  VasProduct bw = product("b", "带宽城", "JP", 30, 100);
  // The only product here with a bandwidth list of its own; it lacks the picked "100", so it alone
  // is refused for its bandwidth.
  bw.Options["bandwidth"] = {"50"};
  vasState v = shopOf({
      product("a5", "五个", "JP", 30, 100, true, 10, 5),
      product("a6", "六个", "JP", 30, 100, true, 10, 6),
      product("a1", "一个", "JP", 30, 100, true, 10, 1),
      product("a0", "零个", "JP", 30, 100, true, 10, 0),
      product("an", "不限", "JP", 30, 100, true, 10),
      product("un", "下架", "JP", 30, 100, false, 10),
      product("us", "下架有数", "JP", 30, 100, false, 10, 8),
      product("mq", "零上限", "JP", 30, 100, true, 0, 3),
      product("other", "别的时长", "JP", 90, 100),
      bw,
  });
  // Only the 90-day product misses this duration, and it gets the text for that although it could
  // otherwise be bought.
  v.days = 30;
  v.bandwidth = "100";
  struct {
    const char* city;
    const char* text;
    bool buyable;
    int64_t limit;
  } cases[] = {
      {"五个", "库存紧张 · 剩余 5 个", true, 5},
      {"六个", "有货 · 剩余 6 个", true, 6},
      {"一个", "库存紧张 · 剩余 1 个", true, 1},
      {"零个", "已售罄 · 剩余 0 个", false, 0},
      {"不限", "有货", true, 10},
      {"下架", "已售罄", false, 0},
      {"下架有数", "已售罄 · 剩余 0 个", false, 0},
      {"零上限", "已售罄 · 剩余 0 个", false, 0},
      {"别的时长", "无此时长", false, 0},
      {"带宽城", "不支持该带宽", false, 0},
  };
  // Text, verdict and limit are checked together because dediLimit is built on dediStock: a
  // refused city must also have limit 0.
  for (const auto& c : cases) {
    auto st = dediStock(v, c.city);
    EXPECT_EQ(st.text, c.text) << c.city;
    EXPECT_EQ(st.buyable, c.buyable) << c.city;
    EXPECT_EQ(dediLimit(v, c.city), c.limit) << c.city;
  }
  // An empty bandwidth lets every product through.
  v.bandwidth.clear();
  // With no bandwidth picked the same product is in stock again, so the earlier refusal came from
  // the bandwidth alone.
  EXPECT_EQ(dediStock(v, "带宽城").text, "有货");
}

TEST(DediShop, QuantitiesClampAndPrune) {
  vasState v = shopOf({
      product("t30", "东京", "JP", 30, 100, true, 3),
      product("t90", "东京", "JP", 90, 250, true, 2),
      product("o30", "大阪", "JP", 30, 100, true, 5, 4),
      product("s30", "新加坡", "SG", 30, 100, false, 5, 0),
  });
  v.days = 30;
  struct {
    const char* city;
    int64_t n;
    std::optional<int64_t> stored;
  } cases[] = {{"东京", 7, 3}, {"东京", 2, 2}, {"东京", 0, std::nullopt}, {"东京", -4, std::nullopt},
               {"大阪", 9, 4}, {"新加坡", 1, std::nullopt}, {"无名", 1, std::nullopt}};
  for (const auto& c : cases) {
    // Each case starts with one Tokyo line, so a quantity of 0 or -4 has to remove an existing
    // entry and not merely avoid adding one.
    v.cart = {{"东京", 1}};
    setDediQty(v, c.city, c.n);
    auto it = v.cart.find(c.city);
    // A removed line is compared as nullopt, which keeps it apart from a line stored with quantity
    // 0.
    EXPECT_EQ(it == v.cart.end() ? std::nullopt : std::optional<int64_t>(it->second), c.stored) << c.city << " " << c.n;
  }

  // A new duration: Tokyo is lowered to its new limit, Osaka has no product there and goes.
  v.cart = {{"东京", 3}, {"大阪", 4}};
  // The duration is set directly, not through pickDediDays, so the cart keeps its old quantities
  // until it is pruned by hand.
  v.days = 90;
  pruneDediCart(v);
  EXPECT_EQ(v.cart, (std::map<std::string, int64_t>{{"东京", 2}}));
  // A quantity of 0 that slipped in goes too.
  v.cart["东京"] = 0;
  pruneDediCart(v);
  EXPECT_TRUE(v.cart.empty());
}

TEST(DediShop, DefaultChoices) {
  VasTier t50{"50", "50 Mbps", "", 0}, t100{"100", "100 Mbps", "", 1000};
  // The lower-case code checks that the default country comes out upper-cased.
  VasProduct own = product("jp", "东京", "jp", 30, 100);
  // The list begins with "100" while the shop's tiers begin with "50", so the expected "100" can
  // come only from the product's own list.
  own.Options["bandwidth"] = {"100", "50"};
  struct Case {
    const char* name;
    vasState v;
    int64_t days;
    const char* bandwidth;
    const char* country;
  } cases[] = {
      // The first available product with its own bandwidth list.
      {"own list", shopOf({product("x", "新加坡", "SG", 7, 1, false), own}, {t50, t100}), 30, "100", "JP"},
      // Without a list of its own: the shop's first tier.
      {"tiers", shopOf({product("us", "洛杉矶", "us", 90, 1)}, {t100, t50}), 90, "100", "US"},
      {"no tiers", shopOf({product("us", "洛杉矶", "US", 90, 1)}), 90, "", "US"},
      // Nothing available: the shortest duration, the first country, the first tier.
      {"sold out", shopOf({product("a", "甲", "HK", 90, 1, false), product("b", "乙", "JP", 30, 1, false)}, {t50}), 30, "50",
       "HK"},
  };
  for (auto& c : cases) {
    // The attribute and an old cart line are planted first, to show that the one survives the
    // start and the other doesn't.
    c.v.attr = "原生 IP";
    c.v.cart = {{"旧", 1}};
    startDediCart(c.v);
    EXPECT_EQ(c.v.days, c.days) << c.name;
    EXPECT_EQ(c.v.bandwidth, c.bandwidth) << c.name;
    EXPECT_EQ(c.v.country, c.country) << c.name;
    EXPECT_EQ(c.v.attr, "原生 IP") << c.name;
    EXPECT_TRUE(c.v.cart.empty()) << c.name;
  }
}

TEST(DediShop, ListsAndTags) {
  // The two Tokyo products differ in the case of their country code, so the lists must merge them
  // into one city and one country.
  VasProduct a = product("a", "东京", "jp", 90, 1);
  a.Attrs["ip_attr"] = " 原生 IP ";
  // The tags mix both comma forms, a space after one of them and empty parts at the end; only the
  // three names may come out.
  a.Attrs["tags"] = "Netflix, ChatGPT，TikTok,,";
  VasProduct b = product("b", "东京", "JP", 30, 1);
  b.Attrs["ip_attr"] = "广播 IP";
  VasProduct c = product("c", "", "", 30, 1);
  VasProduct d = product("d", "洛杉矶", "US", 30, 1);
  d.Attrs["ip_attr"] = "广播 IP";
  vasState v = shopOf({a, b, c, d});
  v.country = "JP";
  auto cities = dediCities(v);
  // Four products give three cities: Tokyo counts once, and the product without a city still has
  // its own entry.
  ASSERT_EQ(cities.size(), 3u);
  EXPECT_EQ(cities[0].SKU, "a");  // the city's first product
  EXPECT_EQ(cities[1].City(), "");
  EXPECT_EQ(dediDurations(v), (std::vector<int64_t>{30, 90}));
  EXPECT_EQ(dediCountries(v), (std::vector<std::string>{"JP", "", "US"}));
  EXPECT_EQ(dediAttrs(v), (std::vector<std::string>{"原生 IP", "广播 IP"}));
  EXPECT_EQ(dediTags(a), (std::vector<std::string>{"原生 IP", "Netflix", "ChatGPT", "TikTok"}));
  EXPECT_TRUE(dediTags(c).empty());
  EXPECT_EQ(countryName("JP"), "日本");
  EXPECT_EQ(countryName("QQ"), "QQ");
  EXPECT_EQ(countryName(""), "其他");
  EXPECT_EQ(durationLabel(30), "30 天");
  EXPECT_EQ(durationLabel(0), "不限期");
  EXPECT_EQ(yuanShort(100), "1");
  EXPECT_EQ(yuanShort(150), "1.50");
  EXPECT_EQ(yuanShort(-50), "-0.50");
}

TEST(DediShop, PricesAndQuote) {
  // A positive, a zero and a negative tier. The negative one separates the two prices: it leaves
  // the unit price alone but lowers the monthly one, from 2500 to 2000.
  VasTier t100{"100", "100 Mbps", "", 100}, tZero{"50", "50 Mbps", "", 0}, tNeg{"10", "10 Mbps", "", -500};
  vasState v = shopOf({}, {t100, tZero, tNeg});
  struct {
    int64_t days, price, monthly;
    const char* bw;
    int64_t unit, shownMonthly;
  } cases[] = {
      {2, 1000, 0, "100", 1007, 15000 + 100},   // 2 days add (200+15)/30 = 7; monthly (1000×30+1)/2
      {1, 1000, 0, "100", 1003, 30000 + 100},   // 1 day adds 3
      {30, 1000, 0, "100", 1100, 1000 + 100},
      {0, 1000, 0, "100", 1100, 100},           // unlimited: one month of surcharge, only the tier monthly
      {90, 3000, 0, "", 3000, 1000},            // no tier: 3000 for 90 days is 1000 a month
      {7, 1000, 0, "", 1000, 4286},
      {30, 1000, 2500, "50", 1000, 2500},       // a tier of 0 adds nothing
      {30, 1000, 2500, "10", 1000, 2000},       // a negative tier adds nothing to the price
  };
  // The same product goes through both functions, since the unit price prorates the surcharge to
  // the duration while the monthly price takes a full month of it.
  for (const auto& c : cases) {
    VasProduct p = product("p", "甲", "JP", c.days, c.price);
    p.MonthlyCents = c.monthly;
    EXPECT_EQ(dediUnitCents(v, c.bw, p), c.unit) << c.days << " " << c.bw;
    EXPECT_EQ(dediMonthlyCents(v, c.bw, p), c.shownMonthly) << c.days << " " << c.bw;
  }

  // Over 45 days a tier of 1000 a month costs 1500 for one IP, so three IPs carry 4500 on top of a
  // base of 4500. The equal figures are a coincidence of the numbers.
  vasState q = shopOf({product("a", "甲", "JP", 45, 2000), product("b", "乙", "JP", 45, 500)}, {{"200", "200M", "", 1000}});
  q.days = 45;
  q.bandwidth = "200";
  q.cart = {{"乙", 1}, {"甲", 2}};
  auto f = dediQuote(q);
  EXPECT_EQ(f.base, 2 * 2000 + 500);
  EXPECT_EQ(f.extra, 3 * 1500);  // 45 days of 1000 a month
  EXPECT_EQ(f.count, 3);
  EXPECT_FALSE(f.negative);
}

// The value is a percentage for "percent" and an amount in yuan for "fixed": in the cases below a
// fixed 2 adds 200 cents.
account::PaymentMethod method(std::string type, double value) {
  account::PaymentMethod p;
  p.UUID = "m";
  p.FeeType = std::move(type);
  p.FeeValue = value;
  return p;
}

// When the balance covers everything, the fixed fee falls away too, because nothing is left to pay
// through the method. The same holds for an empty cart.
TEST(DediShop, SettlementFigures) {
  struct {
    const char* name;
    dediQuoteFigures q;
    bool useBalance;
    int64_t balance;
    std::optional<account::PaymentMethod> m;
    // The figures are listed as base, extra, count, sum, used, fee and total; the loop compares
    // the last four and the negative flag.
    dediFigures want;
  } cases[] = {
      {"part balance", {100, 20, 1}, true, 50, method("percent", 1), {100, 20, 1, 120, 50, 1, 71}},
      {"balance covers", {100, 20, 1}, true, 200, method("fixed", 2), {100, 20, 1, 120, 120, 0, 0}},
      {"balance off", {100, 20, 1}, false, 200, method("fixed", 2), {100, 20, 1, 120, 0, 200, 320}},
      {"no method", {100, 0, 1}, false, 0, std::nullopt, {100, 0, 1, 100, 0, 0, 100}},
      {"empty cart", {}, true, 500, method("fixed", 2), {0, 0, 0, 0, 0, 0, 0}},
      // A negative price never shows a negative total; the order is refused instead.
      {"negative", {-500, 0, 1, true}, false, 0, method("fixed", 2), {0, 0, 1, 0, 0, 0, 0, true}},
  };
  for (const auto& c : cases) {
    auto f = dediSettleFigures(c.q, c.useBalance, c.balance, c.m);
    EXPECT_EQ(f.sum, c.want.sum) << c.name;
    EXPECT_EQ(f.used, c.want.used) << c.name;
    EXPECT_EQ(f.fee, c.want.fee) << c.name;
    EXPECT_EQ(f.total, c.want.total) << c.name;
    EXPECT_EQ(f.negative, c.want.negative) << c.name;
    EXPECT_GE(f.total, 0) << c.name;
  }
  // A negative product price marks the quote.
  vasState v = shopOf({product("n", "负", "JP", 30, -500)});
  v.days = 30;
  v.cart = {{"负", 1}};
  // There is no tier here, so the product's own price is enough to set the flag.
  EXPECT_TRUE(dediQuote(v).negative);
}

TEST(DediShop, OrderLabelsAndBodies) {
  // One label has blanks around it and the other consists of blanks, so trimming is checked both
  // for a label that stays and for one that vanishes.
  VasTier tier{"100", " 100 Mbps ", "", 1000}, blank{"50", "  ", "", 0};
  // The product order, Tokyo, Osaka, Hong Kong, decides the order of the labels and request lines;
  // the carts are written in another order to show that.
  auto shop = [&](std::vector<VasTier> tiers) {
    return shopOf({product("a", "东京", "JP", 30, 1), product("b", "大阪", "JP", 30, 1), product("c", "香港", "HK", 30, 1)},
                  std::move(tiers));
  };
  struct Case {
    const char* name;
    vasState v;
    std::string bandwidth;
    int64_t days;
    std::map<std::string, int64_t> cart;
    const char* label;
    std::vector<std::string> skus;
    bool options;
  } cases[] = {
      {"two cities", shop({tier}), "100", 30, {{"大阪", 1}, {"东京", 2}}, "独享 IP · 东京×2、大阪×1 · 共 3 个 · 100 Mbps · 30 天",
       {"a", "b"}, true},
      {"three cities", shop({tier}), "100", 30, {{"香港", 1}, {"大阪", 1}, {"东京", 1}}, "独享 IP · 东京 等 3 个地区 · 共 3 个 · 100 Mbps · 30 天",
       {"a", "b", "c"}, true},
      // An empty tier label is left out instead of " ·  · ".
      {"blank tier", shop({blank}), "50", 30, {{"东京", 1}}, "独享 IP · 东京×1 · 共 1 个 · 30 天", {"a"}, true},
      // No tiers: no options, whatever the picked value.
      {"no tiers", shop({}), "100", 30, {{"东京", 1}}, "独享 IP · 东京×1 · 共 1 个 · 30 天", {"a"}, false},
  };
  for (auto& c : cases) {
    c.v.bandwidth = c.bandwidth;
    c.v.days = c.days;
    c.v.cart = c.cart;
    auto o = dediOrderOf(c.v);
    EXPECT_EQ(o.label, c.label) << c.name;
    std::vector<std::string> skus;
    for (const auto& l : o.request.Lines) {
      skus.push_back(l.SKU);
      // The SKU is mapped back to its city, so a quantity attached to the wrong line would be
      // noticed even if the total were right.
      EXPECT_EQ(l.Quantity, c.cart.at(l.SKU == "a" ? "东京" : l.SKU == "b" ? "大阪" : "香港")) << c.name;
      EXPECT_EQ(l.Options.empty(), !c.options) << c.name;
      if (c.options) {
        EXPECT_EQ(l.Options.at("bandwidth"), c.bandwidth) << c.name;
      }
    }
    EXPECT_EQ(skus, c.skus) << c.name;
  }
  // The product has 0 days and the state's duration is left as it was created; the two must match
  // for the line to be found.
  vasState unlimited = shopOf({product("u", "东京", "JP", 0, 1)});
  unlimited.cart = {{"东京", 1}};
  EXPECT_EQ(dediOrderOf(unlimited).label, "独享 IP · 东京×1 · 共 1 个 · 不限期");
}

// ---- Offer helpers ----

VasChoice choice(std::string key, std::string label, std::string amount, bool current = false, std::string note = "") {
  // The struct takes the note before the amount, unlike this helper's parameters, so the order of
  // the arguments matters here.
  return VasChoice{std::move(key), std::move(label), std::move(note), std::move(amount), current};
}

// A label counts only when it starts, after blanks, with plain digits, then white space, then the
// day character. Text after that is ignored, so the padded renewal label gives 90, while a missing
// space, a sign or a spelled-out number gives 0.
TEST(VasOffers, ChoiceDaysIsStrict) {
  struct {
    const char* label;
    int64_t days;
  } cases[] = {{"30 天", 30},   {"  90  天续费 ", 90}, {"30天", 0},   {"三十 天", 0}, {"", 0},
               {"-5 天", 0},    {"30 日", 0},          {"30\t天", 30}, {"天 30", 0}};
  for (const auto& c : cases) EXPECT_EQ(choiceDays(choice("k", c.label, "1")), c.days) << c.label;
}

// Half a cent rounds up, so 0.005 yuan is 1 cent. A trailing currency character is accepted, and
// text without a number reports false with 0 cents.
TEST(VasOffers, ParseYuanAndMonthly) {
  struct {
    const char* text;
    int64_t cents;
    bool ok;
  } yuan[] = {{"30.00", 3000, true}, {" 0.005 ", 1, true}, {"12.5元", 1250, true}, {"abc", 0, false}, {"", 0, false},
              {"-1.20", -120, true}};
  for (const auto& c : yuan) {
    EXPECT_EQ(parseYuan(c.text), std::make_pair(c.cents, c.ok)) << c.text;
  }
  account::VasOffers two{"renew", "", "", {choice("90", "90 天", "85.00"), choice("30", "30 天", "30.00")}};
  // The 30-day choice supplies the monthly price directly although it is listed second.
  EXPECT_EQ(monthlyOf(two), std::make_pair(int64_t(3000), true));
  account::VasOffers one{"renew", "", "", {choice("90", "90 天", "85.00")}};
  // Without a 30-day choice the price is converted: 8500 cents for 90 days is 8500 × 30 / 90, or
  // 2833 after rounding.
  EXPECT_EQ(monthlyOf(one), std::make_pair(int64_t(2833), true));
  account::VasOffers none{"renew", "", "", {choice("x", "30天", "30.00"), choice("y", "30 天", "免费")}};
  // One choice has a label without the required space and the other has a price that is no number,
  // so neither can supply a monthly price.
  EXPECT_EQ(monthlyOf(none).second, false);
}

TEST(VasOffers, RenewedUntilAndUpgradeNote) {
  testing::Zone zone("Asia/Shanghai");
  // The current time is passed in as a fixed value, so the results don't depend on the day the
  // test runs.
  Time now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1);
  Server s = line("1.1.1.1", "JP");
  s.ExpiresAt = now + 24h * 10;
  // A line that is still running keeps its remaining 10 days, and the 30 bought ones are added to
  // them.
  EXPECT_EQ(renewedUntil(30, s, now), now + 24h * 40);
  s.ExpiresAt = now - 24h * 4;  // already expired: counted from now
  EXPECT_EQ(renewedUntil(30, s, now), now + 24h * 30);

  VasChoice up = choice("200", "200 Mbps", "8.67", false, " 每月 +¥ 10.00 ");
  // The note is padded and has a space before its amount; the explanation shows it tidied. The
  // figures agree: 10.00 × 26 / 30 is 8.67.
  EXPECT_EQ(upgradeNote(up, 26, "提示"),
            "升级费用 = 带宽每月差价 × 剩余天数 ÷ 30。\n200 Mbps：每月 +¥10.00 × 剩余 26 天 ÷ 30 = ¥8.67\n付款后立即生效，到期时间不变。");
  // With no days left the formula would explain nothing, so the given hint is returned. The next
  // two cases fall back the same way because their note holds no amount.
  EXPECT_EQ(upgradeNote(up, 0, "提示"), "提示");
  EXPECT_EQ(upgradeNote(choice("k", "x", "1", false, "更快"), 26, "提示"), "提示");
  EXPECT_EQ(upgradeNote(choice("k", "x", "1", false, "每月 +¥ "), 26, "提示"), "提示");
}

// ---- The slot's operations ----

class VasModel : public ::testing::Test {
 protected:
  // Puts the model on the main screen with two lines of the same service. Only the first has an
  // ItemID, so the second stands for a line that can't be renewed or upgraded yet.
  VasModel() {
    m().phase = Phase::Main;
    m().buy.loaded = true;  // no catalogue load unless a case wants one
    // A started payment reads the order once and stops.
    m().buy.pollWait = [](std::chrono::milliseconds) {};
    m().buy.pollLimit = std::chrono::milliseconds(0);
    Server a = line("1.1.1.1", "JP", "东京");
    a.ItemID = 501;
    a.ServiceID = 5;
    Server noId = line("2.2.2.2", "HK");
    noId.ServiceID = 5;
    m().Servers = {a, noId};
  }
  Model& m() { return *t.m; }
  testing::Harness t;
};

TEST_F(VasModel, RemarksSaveTrimmedAndCut) {
  // A copy is kept, since the same line is edited twice and the model's own list may change in
  // between.
  const Server s = m().Servers[0];
  m().editDediName(s);
  EXPECT_EQ(m().vas.kind, "rename");
  m().dedi.text = "  一二三四五六七八九十一二三四五六七八九十多余  ";
  m().saveDediName();
  EXPECT_EQ(m().DediNames.at("1.1.1.1"), "一二三四五六七八九十一二三四五六七八九十");
  EXPECT_EQ(m().vas.kind, "");
  // The remark must reach both the model's map and the saved settings, and one save may write the
  // settings only once.
  ASSERT_EQ(t.backend->savedSettings.size(), 1u);
  EXPECT_EQ(t.backend->savedSettings.back().DediNames.at("1.1.1.1"), "一二三四五六七八九十一二三四五六七八九十");
  // Blanks remove the remark; saving with nothing edited does nothing.
  m().editDediName(s);
  EXPECT_EQ(m().dedi.text, "一二三四五六七八九十一二三四五六七八九十");
  m().dedi.text = "   ";
  m().saveDediName();
  EXPECT_FALSE(m().DediNames.count("1.1.1.1"));
  m().saveDediName();
  // The second save comes from removing the remark; the last call had nothing being edited and
  // must not add a third.
  EXPECT_EQ(t.backend->savedSettings.size(), 2u);
}

TEST_F(VasModel, ItemDialogLoadsOffersAndDropsLateOnes) {
  account::VasOffers offers{"renew", "", "", {choice("30", "30 天", "30.00", true), choice("90", "90 天", "85.00")}};
  t.shop().vasOffers = [&](uint64_t, uint64_t, std::string_view) -> internal::Result<account::VasOffers> { return offers; };
  t.backend->calls.clear();
  // Switched on beforehand to show that opening a dialog clears a balance choice left from an
  // earlier one.
  m().buy.useBalance = true;
  m().openDediItem("renew", m().Servers[0]);
  EXPECT_EQ(t.shop().calls.count("VasItemOffers 5 501 renew"), 1);
  EXPECT_FALSE(m().buy.useBalance);
  // The loaded offers arrive as a post, so the loading flag and the default choice are settled
  // only after draining.
  t.posts.drain();
  EXPECT_FALSE(m().vas.loading);
  EXPECT_EQ(m().vas.choice, "90");  // the first choice that is not current

  // A result for a closed dialog is dropped.
  t.m->Go = [&](Task task) { task(); };
  // The task runs at once, so its result is already waiting in the posts when the dialog closes.
  // Draining afterwards delivers it late, and it must leave the closed slot alone.
  m().openDediItem("upgrade", m().Servers[0]);
  m().closeVas();
  t.posts.drain();
  EXPECT_FALSE(m().vas.offers);
  EXPECT_EQ(m().vas.kind, "");

  // A line the service has not numbered yet: a toast and a refresh, no dialog.
  t.backend->calls.clear();
  m().openDediItem("renew", m().Servers[1]);
  EXPECT_EQ(m().vas.kind, "");
  EXPECT_EQ(m().toast, "请稍候，正在更新独享 IP 信息");
  EXPECT_EQ(t.backend->calls.count("Refresh"), 1);
}

TEST_F(VasModel, NoticePicksTheLinesService) {
  struct {
    const char* name;
    std::vector<account::ValueService> list;
    // The model's lines belong to service 5, so only an entry with that id and the expected plugin
    // will do; another id isn't taken in its place.
    uint64_t want;  // 0: the error
  } cases[] = {
      {"wanted id", {{3, "a", "duliip", std::nullopt}, {5, "b", "duliip", std::nullopt}}, 5},
      {"other plugin", {{5, "b", "other", std::nullopt}, {3, "a", "duliip", std::nullopt}}, 0},
      {"missing id", {{3, "a", "duliip", std::nullopt}}, 0},
  };
  for (const auto& c : cases) {
    t.shop().valueServices = [&] { return internal::Result<std::vector<account::ValueService>>(c.list); };
    m().openDediBuy();
    t.posts.drain();
    EXPECT_EQ(m().vas.sid, c.want) << c.name;
    EXPECT_EQ(m().vas.err, c.want ? "" : "独享 IP 暂未开放购买") << c.name;
    EXPECT_EQ(m().vas.notice.has_value(), c.want != 0) << c.name;
    // Closed again so that the next case starts from an empty slot.
    m().closeVas();
  }
  // Without a numbered line the first "duliip" entry is taken.
  m().Servers.clear();
  t.shop().valueServices = [&] {
    return internal::Result<std::vector<account::ValueService>>(
        std::vector<account::ValueService>{{3, "a", "duliip", std::nullopt}, {5, "b", "duliip", std::nullopt}});
  };
  m().openDediBuy();
  t.posts.drain();
  EXPECT_EQ(m().vas.sid, 3u);
}

TEST_F(VasModel, OrderingHoldsTheSlotUntilItsResult) {
  account::VasOffers offers{"renew", "", "", {choice("90", "90 天", "85.00")}};
  t.shop().vasOffers = [&](uint64_t, uint64_t, std::string_view) -> internal::Result<account::VasOffers> { return offers; };
  m().openDediItem("renew", m().Servers[0]);
  t.posts.drain();
  // The order's task waits until the test lets it run.
  std::optional<Task> held;
  // Keeps the task instead of running it, which holds the order in its running state while the
  // calls below try to disturb it.
  t.m->Go = [&](Task task) { held = std::move(task); };
  t.shop().vasItemOrder = [](uint64_t, uint64_t, const account::VasItemOrderRequest&) -> internal::Result<account::Order> {
    account::Order o;
    o.OutTradeNo = "V1";
    o.Status = "pending";
    return o;
  };
  m().placeDediItemOrder();
  ASSERT_TRUE(m().vas.ordering);
  // Remembered because the result is matched by this number; if any call below changed it, the
  // paid order would be lost.
  int64_t seq = m().vas.seq;
  // Closing, opening the shop, toggling an address and editing a remark would each take the slot
  // over or empty it. While an order is running all four must leave it as it is.
  m().closeVas();
  m().openDediBuy();
  m().toggleIP(m().Servers[0]);
  m().editDediName(m().Servers[0]);
  EXPECT_EQ(m().vas.kind, "renew");
  EXPECT_EQ(m().vas.seq, seq);
  m().placeDediItemOrder();  // a second click places nothing
  ASSERT_TRUE(held);
  // Tasks started from here on run at once, so whatever follows the order isn't caught in held.
  t.m->Go = [](Task task) { task(); };
  (*held)();
  t.posts.drain();
  // Exactly one request was sent, so the second click above really placed nothing.
  EXPECT_EQ(t.shop().calls.count("CreateVasItemOrder 5 501 renew 90"), 1);
  EXPECT_EQ(m().vas.kind, "");
  // The result empties the slot and hands the order over to the payment state, together with the
  // label the user sees there.
  EXPECT_TRUE(m().buy.vas);
  ASSERT_TRUE(m().buy.order);
  EXPECT_EQ(m().buy.orderLabel, "续费独享 IP · 东京 · 90 天");
}

TEST_F(VasModel, SignOutClosesTheSlotAndDropsTheOrder) {
  m().buy.loaded = true;
  vasState open;
  open.kind = "buy";
  // The shop has no tiers, so one available product, a matching duration and a quantity are enough
  // for placeDediOrder to go ahead.
  open.shop = VasShop{{product("a", "东京", "JP", 30, 100)}, {}};
  open.days = 30;
  open.cart = {{"东京", 1}};
  m().openVas(open);
  std::optional<Task> held;
  t.m->Go = [&](Task task) { held = std::move(task); };
  t.shop().vasOrder = [](uint64_t, const account::VasOrderRequest&) -> internal::Result<account::Order> {
    // The order succeeds on purpose: what keeps it out of the payment state is the sign-out and
    // not a failed request.
    return account::Order{};
  };
  m().placeDediOrder();
  ASSERT_TRUE(held && m().vas.ordering);
  m().dedi.editing = "1.1.1.1";
  // Unlike closeVas in the test before, this closes the slot even while an order is running, and
  // it ends the remark editing as well.
  m().closeAccountDialogs();
  EXPECT_EQ(m().vas.kind, "");
  EXPECT_FALSE(m().vas.ordering);
  EXPECT_TRUE(m().dedi.editing.empty());
  (*held)();
  // The result arrives only now, carrying the number from before the sign-out, and is dropped.
  t.posts.drain();
  EXPECT_FALSE(m().buy.order);  // nothing to pay for an account that has gone
}

TEST_F(VasModel, RefreshSchedule) {
  std::vector<std::chrono::milliseconds> waits;
  // Replaces the real pause, so the test doesn't wait. It records the length in one list and its
  // place among the backend calls in the other.
  m().dedi.refreshWait = [&](std::chrono::milliseconds d) {
    waits.push_back(d);
    t.backend->calls.add("wait");
  };
  t.backend->calls.clear();
  m().refreshAfterVas();
  // The pauses follow one another, so the four refreshes come about 5, 20, 50 and 110 seconds
  // after the start.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{5s, 15s, 30s, 60s}));
  // The shared log proves the order that the lengths alone can't: each refresh comes after its
  // pause, and none is sent right away.
  EXPECT_EQ(t.backend->calls.all(),
            (std::vector<std::string>{"wait", "Refresh", "wait", "Refresh", "wait", "Refresh", "wait", "Refresh"}));
}

}  // namespace
}  // namespace gui
