// The buy page in real harness windows over the recording fakes: its states, the tabs, the grid of
// cards with their figures, the introduction block and the coupon codes that open the checkout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/model/page_test.h"
#include "gui/store/buy.h"

namespace gui {
namespace {

using ui::testing::Found;
using ui::testing::TextsOf;

// Checks the buy page by filling m().buy by hand, drawing it in a harness window and reading the
// elements back by key, role or text. plan() builds a plan with one offered monthly cycle at 10
// yuan, whose UUID ends up in the element keys and whose name ends up in the texts. Loaded() puts
// such plans into the model and Show() opens the window. Once it is open, a direct change to the
// model needs h->Frame() before the next lookup.
account::Plan plan(std::string uuid, std::string category) {
  account::Plan p;
  p.UUID = uuid;
  p.Name = "套餐" + uuid;
  p.Category = std::move(category);
  account::Cycle c;
  c.UUID = uuid + "-m";
  c.Name = "月付";
  c.Months = 1;
  c.Price = 10;
  c.Visible = 1;
  p.Cycles = {c};
  return p;
}

class BuyPageTest : public testing::PageTest {
 protected:
  BuyPageTest() { t.m->page = Page::Buy; }
  void Show() { ShowAt(1180, 1400); }
  // The catalogue as if a load had brought it.
  void Loaded(std::vector<account::Plan> plans, std::vector<std::string> categories) {
    // Both lists get the same plans, and the category is chosen last because the choice works on
    // what was just stored.
    m().buy.plans = plans;
    m().buy.all = plans;
    m().buy.categories = std::move(categories);
    m().buy.loaded = true;
    m().selectCategory(0);
  }
};

TEST_F(BuyPageTest, StatesInOrderOfPrecedence) {
  m().buy.loading = true;
  Show();
  EXPECT_TRUE(h->Find("page-购买套餐"));
  EXPECT_TRUE(h->FindByRole(ui::Role::Status, "加载中"));
  EXPECT_FALSE(h->Find("btn-刷新"));
  // No plan has a description here, so the default wording appears; CardFiguresAndBuyButton sees
  // it replaced.
  EXPECT_EQ(TextsOf(h->Find("guarantee")), "3 天无理由全额退款保证");

  m().buy.loading = false;
  m().buy.loaded = true;
  h->Frame();
  EXPECT_TRUE(h->FindByText("暂无在售套餐"));
  EXPECT_TRUE(h->Find("btn-刷新"));

  // A plan is present this time, so only the error can be what keeps the grid away.
  Loaded({plan("a", "")}, {""});
  m().buy.err = "服务器错误 (500)";
  h->Frame();
  EXPECT_FALSE(h->Find("plans"));
  EXPECT_TRUE(h->FindByText("服务器错误 (500)"));
  // Loading is still on after the click, so these checks see the state before any answer is
  // applied.
  h->Click("btn-重试");
  EXPECT_EQ(t.shop().calls.count("Plans"), 1);
  EXPECT_EQ(m().buy.err, "");
  EXPECT_TRUE(m().buy.loading);
}

TEST_F(BuyPageTest, TabsSelectTheirCategory) {
  // Plans b and d share a category with c between them, and c has an empty category, which shows
  // as a dash under the bare key "cat-".
  Loaded({plan("a", "Lite"), plan("b", "Pro"), plan("c", ""), plan("d", "Pro")}, {"Lite", "Pro", ""});
  Show();
  Found cats = h->Find("cats");
  ASSERT_TRUE(cats);
  EXPECT_EQ(cats.label, "套餐类型");
  EXPECT_EQ(TextsOf(cats), "Lite|Pro|—");
  Found lite = h->Find("cat-Lite");
  EXPECT_EQ(lite.role, ui::Role::Tab);
  EXPECT_EQ(lite.checked, std::optional<bool>(true));
  EXPECT_EQ(lite.background, primaryBg);
  EXPECT_EQ(h->Find("cat-").label, "—");
  EXPECT_TRUE(h->Find("plan-a"));
  EXPECT_FALSE(h->Find("plan-b"));

  h->Click("cat-Pro");
  EXPECT_EQ(m().buy.cat, 1);
  // Changing the tab also moves the selected plan to the first one of the new category, b rather
  // than d.
  EXPECT_EQ(m().buy.plan, "b");
  EXPECT_TRUE(h->Find("plan-b") && h->Find("plan-d"));
  EXPECT_FALSE(h->Find("plan-a"));
  EXPECT_EQ(h->Find("cat-Lite").checked, std::optional<bool>(false));

  // One category: no strip.
  Loaded({plan("a", "Lite")}, {"Lite"});
  h->Frame();
  EXPECT_FALSE(h->Find("cats"));
  EXPECT_TRUE(h->Find("plan-a"));
}

TEST_F(BuyPageTest, RowsOfThreeWithFillers) {
  std::vector<account::Plan> plans;
  // Seven plans start rows at 0, 3 and 6; the last row holds only plan 6, so places 7 and 8 take
  // fillers.
  for (int i = 0; i < 7; i++) plans.push_back(plan(std::to_string(i), "Pro"));
  Loaded(plans, {"Pro"});
  Show();
  for (const char* k : {"plan-row-0", "plan-row-3", "plan-row-6", "plan-fill-7", "plan-fill-8"}) {
    EXPECT_TRUE(h->Find(k)) << k;
  }
  EXPECT_FALSE(h->Find("plan-row-9"));
  // The fillers keep the last card as wide as the others.
  EXPECT_FLOAT_EQ(h->Find("plan-6").rect.w, h->Find("plan-0").rect.w);
  EXPECT_FLOAT_EQ(h->Find("plan-fill-8").rect.w, h->Find("plan-0").rect.w);
}

TEST_F(BuyPageTest, CardFiguresAndBuyButton) {
  account::Plan p = plan("p", "Pro");
  account::Cycle year = p.Cycles[0];
  year.UUID = "y";
  year.Name = "年付";
  year.Months = 12;
  year.Price = 100;
  account::Cycle cheap = p.Cycles[0];
  cheap.UUID = "m2";
  cheap.Name = "特惠月付";
  cheap.Price = 9;
  // The yearly cycle stands first on purpose: the card picks by fewest months and then price (1
  // month at 9 yuan beats 1 month at 10), while the checkout starts from the first in the list.
  p.Cycles = {year, p.Cycles[0], cheap};
  account::Plan q = plan("q", "Pro");
  q.Cycles[0].Months = 3;
  q.Cycles[0].Name = "季付";
  q.Cycles[0].Price = 25;
  Loaded({p, q}, {"Pro"});
  m().buy.descs["p"] = {.Guarantee = "七天退款",
                        .Stats = {{"100G", "流量"}, {"5", "台"}},
                        .Groups = {{true, {"专线"}}, {false, {"客服"}}}};
  Show();
  Found card = h->Find("plan-p");
  ASSERT_TRUE(card);
  EXPECT_EQ(card.label, "套餐p");
  EXPECT_EQ(card.background, cardBg);
  EXPECT_EQ(TextsOf(card), "套餐p|七天退款|¥|9.00|/ 特惠月付|100G|流量|5|台|专线|客服|立即购买");
  EXPECT_TRUE(h->Find("stat-1") && h->Find("feat-专线"));
  // 25 yuan over 3 months gives 8.33 a month; the other card shows a one-month cycle and so has no
  // such text.
  EXPECT_EQ(TextsOf(h->Find("plan-q")), "套餐q|¥|25.00|/ 季付|折合 8.33元/月|立即购买");
  // The buy buttons sit at the cards' bottom whatever the cards hold.
  EXPECT_FLOAT_EQ(h->Find("buy-p").rect.y, h->Find("buy-q").rect.y);
  EXPECT_EQ(TextsOf(h->Find("guarantee")), "七天退款");

  Found buy = h->Find("buy-p");
  EXPECT_EQ(buy.label, "立即购买 套餐p");
  // A code entered earlier must survive the plain buy button, which leaves the coupon field
  // folded.
  m().buy.coupon = "KEEP";
  h->Click("buy-p");
  EXPECT_TRUE(m().buy.checkout);
  EXPECT_EQ(m().buy.plan, "p");
  EXPECT_EQ(m().buy.cycle, "y");  // the first offered cycle, not the card's
  EXPECT_EQ(m().buy.coupon, "KEEP");
  EXPECT_FALSE(m().buy.couponOpen);
}

TEST_F(BuyPageTest, CouponCodeOpensTheCheckoutWithIt) {
  Loaded({plan("a", "Pro"), plan("b", "Pro")}, {"Pro"});
  // The code belongs to the second plan, so clicking it has to change the selection as well as
  // fill in the coupon.
  m().buy.descs["b"] = {.Coupons = {{"新用户立减", "NEW2024"}}};
  Show();
  EXPECT_EQ(TextsOf(h->Find("coupons-b")), "优惠码 · 新用户立减|NEW2024");
  Found code = h->Find("cpn-code-NEW2024");
  EXPECT_EQ(code.tooltip, "填入优惠码");
  EXPECT_EQ(code.label, "填入优惠码 NEW2024");
  EXPECT_EQ(code.cursor, ui::Cursor::Hand);
  h->Click("cpn-code-NEW2024");
  EXPECT_TRUE(m().buy.checkout);
  EXPECT_EQ(m().buy.plan, "b");
  EXPECT_EQ(m().buy.coupon, "NEW2024");
  EXPECT_TRUE(m().buy.couponOpen);
}

TEST_F(BuyPageTest, IntroductionBlock) {
  // Only the part of the category name after the full-width colon goes into the block's title.
  Loaded({plan("a", "入门：轻量套餐"), plan("b", "入门：轻量套餐")}, {"入门：轻量套餐"});
  m().buy.descs["a"] = {.Groups = {{true, {"专线"}}, {false, {"客服"}}}};
  // Both plans list 客服, yet the block names it once; the two notes are joined by a wide space.
  m().buy.descs["b"] = {.Groups = {{false, {"客服", "多设备"}}}, .Notes = {"注一", "注二"}};
  Show();
  Found intro = h->Find("plan-intro");
  ASSERT_TRUE(intro);
  EXPECT_EQ(intro.background, insetBg);
  EXPECT_EQ(TextsOf(intro), "轻量套餐优势|专线|客服|多设备|注一\u3000注二");
  EXPECT_EQ(h->FindByText("专线").textColor, textColor);
  EXPECT_EQ(h->FindByText("客服").textColor, mutedColor);  // dimmed behind the bold ones

  // With no strong group left, the title changes its wording and the plain items are no longer
  // dimmed.
  m().buy.descs["a"].Groups[0].Strong = false;
  h->Frame();
  EXPECT_TRUE(h->FindByText("轻量套餐包含"));
  EXPECT_EQ(h->FindByText("客服").textColor, textColor);

  // The category's own introduction wins; four items make two rows.
  m().buy.intros["入门：轻量套餐"] = {.Title = "为什么选",
                                      .Items = {{"一", "甲"}, {"二", ""}, {"三", ""}, {"四", ""}}};
  h->Frame();
  EXPECT_EQ(TextsOf(h->Find("intro-row-0")), "一|甲|二|三");
  EXPECT_EQ(TextsOf(h->Find("intro-row-3")), "四");
  // An introduction with notes alone still replaces the block built from the plans: no title or
  // items come back from their descriptions.
  m().buy.intros["入门：轻量套餐"] = {.Notes = {"只有说明"}};
  h->Frame();
  EXPECT_EQ(TextsOf(h->Find("plan-intro")), "只有说明");
}

TEST_F(BuyPageTest, DarkLookInk) {
  Loaded({plan("a", "Pro")}, {"Pro"});
  m().Look = "dark";
  Show();
  // The colour is written out instead of compared with textColor, so a wrong palette cannot supply
  // its own expected value.
  EXPECT_EQ(h->FindByText("套餐a").textColor, Color::Parse("#ECEEF4"));
}

}  // namespace
}  // namespace gui
