// The dedicated-IP shop dialog in a real harness window over the root view: city cards and their
// steppers, sold-out cards, filters against the cart, the settlement and the footer.
#include <gtest/gtest.h>

#include <memory>

#include "gui/model/dedi.h"
#include "gui/model/page_test.h"

namespace gui {
namespace {

account::VasProduct product(std::string sku, std::string city, std::string cc, int64_t price, bool available,
                            int64_t max, std::optional<int64_t> stock, std::string attr = "原生 IP") {
  account::VasProduct p;
  p.SKU = std::move(sku);
  p.Attrs = {{"city", std::move(city)}, {"ip_attr", std::move(attr)}, {"tags", "Netflix,ChatGPT"}};
  p.CountryCode = std::move(cc);
  p.DurationDays = 30;
  p.PriceCents = price;
  p.Available = available;
  p.MaxQuantity = max;
  p.Stock = stock;
  return p;
}

class DediShopTest : public testing::PageTest {
 protected:
  DediShopTest() {
    m().User = User{};
    m().buy.loaded = true;
    m().buy.balance = "0.50";
    account::PaymentMethod alipay;
    alipay.UUID = "ali";
    alipay.Name = "支付宝";
    m().buy.methods = {alipay};
    m().buy.payment = "ali";
    account::VasShop shop;
    shop.Products = {
        product("tyo", "东京", "JP", 4500, true, 5, 2),
        product("osa", "大阪", "JP", 4200, true, 5, std::nullopt),
        product("sap", "札幌", "JP", 4000, false, 5, 0),
        product("hkg", "香港", "HK", 6800, true, 3, 7),
    };
    shop.Options["bandwidth"] = {{"50", "50 Mbps", "", 0}, {"100", "", "", 1000}};
    m().vas.kind = "buy";
    m().vas.sid = 3;
    m().vas.shop = shop;
    startDediCart(m().vas);
  }
  void Show() { ShowAt(1200, 860); }
  int64_t qty(const std::string& city) { return m().vas.cart.count(city) ? m().vas.cart.at(city) : 0; }
};

TEST_F(DediShopTest, CardsAndSteppers) {
  Show();
  ASSERT_TRUE(h->Find("vas-buy-dialog"));
  EXPECT_EQ(h->Find("vas-buy-dialog").rect.w, 1040);
  EXPECT_EQ(h->Find("vas-buy-dialog").rect.h, 760);
  EXPECT_EQ(h->Find("dcount-text").text, "共 3 个城市 · 2 个有货");
  EXPECT_EQ(h->Find("dstock-东京").text, "库存紧张 · 剩余 2 个");

  // A click on the card adds one; one on its "+" adds exactly one more, not two.
  h->Click("dc-东京");
  EXPECT_EQ(qty("东京"), 1);
  h->Click("dq-东京-inc");
  EXPECT_EQ(qty("东京"), 2);
  // At the limit the card and its dimmed "+" add nothing, and the count between the buttons is deaf.
  h->Click("dc-东京");
  h->Click("dq-东京-inc");
  h->Click("dq-东京-n");
  EXPECT_EQ(qty("东京"), 2);
  EXPECT_LT(h->Find("dq-东京-inc").opacity, 0.5f);
  h->Click("dq-东京-dec");
  EXPECT_EQ(qty("东京"), 1);
  h->Click("dq-东京-dec");
  EXPECT_EQ(qty("东京"), 0);
  h->Click("dq-东京-dec");  // at 0 it stays out of the cart
  EXPECT_EQ(qty("东京"), 0);

  // A sold-out card is dimmed and ignores clicks, on the card and on its "+".
  auto sold = h->Find("dc-札幌");
  EXPECT_NEAR(sold.opacity, 0.55f, 0.01f);
  h->Click("dc-札幌");
  h->Click("dq-札幌-inc");
  EXPECT_EQ(qty("札幌"), 0);
}

TEST_F(DediShopTest, FiltersChangeTheGridButNotTheCart) {
  Show();
  h->Click("dc-大阪");
  h->Click("dc-大阪");
  h->Click("dcc-HK");
  EXPECT_EQ(m().vas.country, "HK");
  EXPECT_FALSE(h->Find("dc-大阪"));
  EXPECT_TRUE(h->Find("dc-香港"));
  EXPECT_EQ(h->Find("dcount-text").text, "共 1 个城市 · 1 个有货");
  // The other country's line stays in the settlement and in the cart.
  EXPECT_TRUE(h->Find("dsc-大阪"));
  EXPECT_EQ(qty("大阪"), 2);
  h->Click("dc-香港");
  EXPECT_EQ(h->Find("dcount-ips").text, "3 个");
  // 2 × 42 + 68 at the base bandwidth; a tier without a label shows its value.
  EXPECT_EQ(h->FindByText("100M").text, "100M");
  EXPECT_EQ(h->Find("dtotal").text, "152");
  // The 100 Mbps tier adds 10 a month per IP.
  h->Click("db-100");
  EXPECT_EQ(m().vas.bandwidth, "100");
  EXPECT_EQ(h->Find("dtotal").text, "182");
  EXPECT_TRUE(h->Find("dpl-带宽 100 Mbps"));
  // The balance of 50 cents is deducted; the methods stay since it does not cover the sum.
  h->Click("cb-use-balance");
  EXPECT_EQ(h->Find("dtotal").text, "181.50");
  EXPECT_TRUE(h->Find("dpm-ali"));
}

TEST_F(DediShopTest, ConfirmOnlyWithACart) {
  Show();
  auto confirm = h->Find("dconfirm");
  EXPECT_NEAR(confirm.opacity, 0.45f, 0.01f);
  h->Click("dconfirm");
  EXPECT_EQ(t.shop().calls.count("CreateVasOrder"), 0);
  h->Click("dc-大阪");
  EXPECT_NEAR(h->Find("dconfirm").opacity, 1.0f, 0.01f);
  t.shop().vasOrder = [](uint64_t, const account::VasOrderRequest&) -> internal::Result<account::Order> {
    return std::unexpected(internal::Error("库存不足"));
  };
  h->Click("dconfirm");
  t.posts.drain();
  h->Frame();
  EXPECT_EQ(t.shop().calls.count("CreateVasOrder 3"), 1);
  EXPECT_EQ(h->Find("dorder-err").text, "库存不足");
  EXPECT_EQ(qty("大阪"), 1);  // the cart survives a failed order
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

using account::VasChoice;

class VasItemDialogTest : public testing::PageTest {
 protected:
  VasItemDialogTest() {
    m().User = User{};
    m().buy.loaded = true;
  }
  void Show() { ShowAt(1200, 860); }
};

TEST_F(VasItemDialogTest, OffersDecideTheLeftColumnAndTheConfirm) {
  Show();
  Server s = testing::node("1.1.1.1", 0, 0, true);
  s.City = "东京";
  s.Bandwidth = 100;
  s.ItemID = 501;
  s.ServiceID = 3;
  struct Case {
    const char* name;
    const char* kind;
    bool expires;
    std::vector<VasChoice> choices;
    const char* choice;
    const char* shows;  // a text the dialog holds
    const char* priceLine;  // nullptr: none
    bool ready;
  } cases[] = {
      {"top bandwidth", "upgrade", true, {{"100", "100 Mbps", "", "0.00", true}}, "", "已经是最高带宽 100 Mbps，不能再升级。",
       nullptr, false},
      {"no choices", "upgrade", true, {}, "", "暂时没有可选的带宽", nullptr, false},
      {"no renewals", "renew", true, {}, "", "暂时没有可选的续费套餐", nullptr, false},
      {"all current", "renew", true, {{"30", "30 天", "", "45.00", true}}, "", "续费时长", nullptr, false},
      {"no expiry", "upgrade", false, {{"200", "200 Mbps", "每月 +¥15", "13.00", false}}, "200", "升级后立即生效",
       "升级到 200 Mbps", true},
      {"renewal", "renew", true, {{"30", "30 天", "", "45.00", false}, {"90", "90 天", "", "120.00", false}}, "90",
       "续费后到期", "续费 90 天（¥45/月）", true},
      // A negative amount blocks the order instead of showing a negative total.
      {"negative", "renew", true, {{"30", "30 天", "", "-5.00", false}}, "30", "价格有误，暂时无法下单", nullptr, false},
  };
  for (const auto& c : cases) {
    vasState v;
    v.kind = c.kind;
    v.sid = 3;
    v.item = s;
    v.item.ExpiresAt = c.expires ? h->Now() + std::chrono::hours(24 * 26) : Time{};
    v.offers = account::VasOffers{c.kind, "", "升级后立即生效", c.choices};
    v.choice = c.choice;
    m().vas = v;
    h->Frame();
    std::string base = std::string("vas-") + c.kind;
    ASSERT_TRUE(h->Find(base + "-dialog")) << c.name;
    EXPECT_TRUE(h->FindByText(c.shows)) << c.name;
    if (c.priceLine) {
      EXPECT_TRUE(h->FindByText(c.priceLine)) << c.name;  // the key holds a "/", a scope separator
    }
    EXPECT_EQ(h->Find(base + "-confirm").disabled, !c.ready) << c.name;
  }
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

TEST_F(VasItemDialogTest, NoticeTextsAndStates) {
  Show();
  struct Case {
    const char* name;
    std::optional<account::BuyNotice> notice;
    const char* err;
    std::vector<const char*> texts;
    const char* button;  // nullptr: none
  } cases[] = {
      {"blank texts", account::BuyNotice{" ", "", "  ", ""}, "",
       {"购买前请确认", "独享 IP 仅支持在沃恩加速器内使用，不提供账号和密码，无法导出到其他软件或设备。"},
       "abtn-我知道了，继续购买"},
      {"own texts", account::BuyNotice{" 请确认 ", "只在本软件内使用", "好的", "再想想"}, "", {"请确认", "只在本软件内使用"},
       "ob-再想想"},
      {"failed", std::nullopt, "独享 IP 暂未开放购买", {"暂时无法购买", "独享 IP 暂未开放购买"}, "ob-关闭"},
      {"loading", std::nullopt, "", {}, nullptr},
  };
  for (const auto& c : cases) {
    vasState v;
    v.kind = "notice";
    v.notice = c.notice;
    v.err = c.err;
    v.loading = !c.notice && std::string(c.err).empty();
    m().vas = v;
    h->Frame();
    ASSERT_TRUE(h->Find("vas-notice-dialog")) << c.name;
    for (const char* text : c.texts) EXPECT_TRUE(h->FindByText(text)) << c.name << ": " << text;
    if (c.button) {
      EXPECT_TRUE(h->Find(c.button)) << c.name;
    } else {
      EXPECT_FALSE(h->Find("ob-关闭")) << c.name;
      EXPECT_FALSE(h->FindByText("暂时无法购买")) << c.name;
    }
  }
  // "关闭" closes the failed notice.
  m().vas.loading = false;
  m().vas.err = "独享 IP 暂未开放购买";
  h->Frame();
  h->Click("ob-关闭");
  EXPECT_EQ(m().vas.kind, "");
}

}  // namespace
}  // namespace gui
