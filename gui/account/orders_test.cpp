// The order history page in real harness windows over the recording fakes: its states, the table's
// texts, the footer's paging and the detail sheet.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/client.h"
#include "gui/account/orders.h"
#include "gui/model/page_test.h"

namespace gui {
namespace {

using ui::testing::Found;
using ui::testing::TextsOf;

account::OrderHistory order(std::string no) {
  account::OrderHistory o;
  o.OutTradeNo = std::move(no);
  o.PlanName = "标准版";
  o.CycleName = "月付";
  o.CycleDays = 1;
  o.CycleUnit = "month";
  o.Amount = "30.00";
  o.FeeAmount = "0.00";
  o.PaymentName = "支付宝";
  o.Status = "paid";
  o.CreatedAt = *account::ParseTime("2025-03-07T01:05:00Z");
  return o;
}

class OrdersPageTest : public testing::PageTest {
 protected:
  OrdersPageTest() { t.m->page = Page::Orders; }
  void Show() { ShowAt(1180, 1400); }
  // The list as if the page had loaded it.
  void Loaded(std::vector<account::OrderHistory> list, int64_t total) {
    m().orders.list = std::move(list);
    m().orders.total = total;
    m().orders.loaded = true;
    m().orders.page = 1;
  }
};

TEST_F(OrdersPageTest, StatesInOrderOfPrecedence) {
  Show();
  EXPECT_TRUE(h->Find("page-我的订单"));
  EXPECT_TRUE(h->FindByText("每一次购买与续费，都在这里"));

  // Nothing loaded yet: the spinner.
  m().orders.loading = true;
  h->Frame();
  EXPECT_TRUE(h->FindByRole(ui::Role::Status, "加载中"));
  EXPECT_FALSE(h->Find("orders-empty") || h->Find("orders"));

  // A loaded list stays on screen while page 1 loads again.
  Loaded({order("A1")}, 1);
  h->Frame();
  EXPECT_FALSE(h->FindByRole(ui::Role::Status, "加载中"));
  EXPECT_TRUE(h->Find("orders"));
  EXPECT_TRUE(h->Find("orders-t"));

  // An error replaces the list; "重新登录" only when the text asks for it.
  m().orders.loading = false;
  m().orders.err = "服务器错误 (500)";
  h->Frame();
  EXPECT_FALSE(h->Find("orders-t"));
  EXPECT_TRUE(h->FindByText("服务器错误 (500)"));
  EXPECT_TRUE(h->Find("btn-重试"));
  EXPECT_FALSE(h->Find("btn-重新登录"));
  m().orders.err = Model::sessionErr(internal::Error(account::ErrLoginExpired));
  h->Frame();
  EXPECT_TRUE(h->Find("btn-重新登录"));
  h->Click("btn-重试");
  EXPECT_EQ(t.shop().calls.count("Orders 1 20"), 1);
  EXPECT_EQ(m().orders.err, "");
  t.posts.drain();  // the fake answers with no orders

  h->Frame();
  Found empty = h->Find("orders-empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.background, cardBg);
  EXPECT_EQ(TextsOf(empty), "还没有订单|购买套餐、续费或充值后，订单会出现在这里");

  h->Click("btn-我的钱包");
  EXPECT_EQ(m().page, Page::Wallet);
}

TEST_F(OrdersPageTest, TableColumnsAndRows) {
  Loaded({order("A1"), order("VN20250307000000000000000000000042")}, 2);
  m().orders.list[1].Status = "pending";
  Show();
  std::vector<std::string> heads;
  for (int c = 0; c < 7; c++) heads.push_back(TextsOf(h->Find("oh-" + std::to_string(c))));
  EXPECT_EQ(heads, (std::vector<std::string>{"订单 / 下单时间", "套餐", "周期", "金额", "付款方式", "状态", "操作"}));
  EXPECT_EQ(h->Find("orders-head").background, Color::Parse("#FAFBFC"));

  // Fixed widths stay, the payment column takes the rest; the action sits at the row's end.
  Found row = h->Find("ord-A1");
  ASSERT_TRUE(row);
  const float widths[] = {189, 154, 136, 92, -1, 92, 76};
  float used = 0;
  for (int c = 0; c < 7; c++) {
    Found cell = h->Find("oc-A1-" + std::to_string(c));
    ASSERT_TRUE(cell) << c;
    if (widths[c] > 0) {
      EXPECT_EQ(cell.rect.w, widths[c]) << c;
    }
    used += cell.rect.w;
  }
  EXPECT_FLOAT_EQ(used, row.rect.w);
  Found detail = h->Find("detail-A1");
  EXPECT_FLOAT_EQ(detail.rect.x + detail.rect.w, row.rect.x + row.rect.w - 12);
  EXPECT_EQ(detail.role, ui::Role::Button);
  EXPECT_EQ(detail.label, "详情");

  // A long order number is cut, the time under it in the local slash form.
  std::string long0 = TextsOf(h->Find("oc-VN20250307000000000000000000000042-0"));
  EXPECT_TRUE(long0.starts_with("VN20250307000000000000000000000042|")) << long0;
  EXPECT_TRUE(h->Find("tag-待支付"));
  EXPECT_EQ(TextsOf(h->Find("oc-A1-1")), "标准版");
  EXPECT_EQ(TextsOf(h->Find("oc-A1-2")), "月付 · 1 个月");
  EXPECT_EQ(TextsOf(h->Find("oc-A1-4")), "支付宝");
}

// The amount, discount, balance, fee and status texts of the table and the sheet.
TEST_F(OrdersPageTest, AmountAndStatusTexts) {
  struct Case {
    std::string amount, discount, coupon, balance, fee, status;
    std::string cell, sheetAmount;
    std::optional<std::string> discountRow, balanceRow;
    std::string fee_, tag;
    Color tagFill;
  };
  const std::vector<Case> cases = {
      {"12.00", "0.00", "", "0.00", "", "paid", "12 元", "¥12", std::nullopt, std::nullopt, "¥0", "已支付",
       successSoftBg},
      {"12.50", "0", "NEW", "0", "1.00", "pending", "12.50 元", "¥12.50", std::nullopt, std::nullopt, "¥1", "待支付",
       accentSoftBg},
      {"", "5.00", "CODE", "3.50", "0.60", "closed", "0 元", "¥0", "-¥5.00（CODE）", "¥3.50", "¥0.60", "已关闭",
       dangerSoftBg},
      {"100.0", "5.00", "", "", "0.00", "refunded", "100.0 元", "¥100.0", "-¥5.00", std::nullopt, "¥0", "已退款",
       warnSoftBg},
      {"8.00", ".", "", "00.00", "", "failed", "8 元", "¥8", std::nullopt, std::nullopt, "¥0", "failed", surfaceBg},
      {"8.00", "", "", "", "", "", "8 元", "¥8", std::nullopt, std::nullopt, "¥0", "—", surfaceBg},
  };
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount + " " + c.status);
    account::OrderHistory o = order("N1");
    o.Amount = c.amount;
    o.DiscountAmount = c.discount;
    o.CouponCode = c.coupon;
    o.BalanceAmount = c.balance;
    o.FeeAmount = c.fee;
    o.Status = c.status;
    o.PaidAt.reset();
    Loaded({o}, 1);
    h->Frame();
    EXPECT_EQ(TextsOf(h->Find("oc-N1-3")), c.cell);
    Found tag = h->Find("tag-" + c.tag);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag.background, c.tagFill);
    EXPECT_EQ(TextsOf(tag), c.tag);

    h->Click("detail-N1");
    ASSERT_TRUE(m().orders.view);
    h->Frame();
    EXPECT_EQ(TextsOf(h->Find("od-订单金额")), "订单金额|" + c.sheetAmount);
    EXPECT_EQ(TextsOf(h->Find("od-支付时间")), "支付时间|—");
    EXPECT_EQ(TextsOf(h->Find("od-支付手续费")), "支付手续费|" + c.fee_);
    // A row that should be absent reads as empty.
    EXPECT_EQ(TextsOf(h->Find("od-优惠")), c.discountRow ? "优惠|" + *c.discountRow : "");
    EXPECT_EQ(TextsOf(h->Find("od-余额抵扣")), c.balanceRow ? "余额抵扣|" + *c.balanceRow : "");
    EXPECT_EQ(TextsOf(h->Find("od-订单状态")), "订单状态|" + c.tag);
    h->Click("btn-关闭");
    EXPECT_FALSE(m().orders.view);
  }
}

TEST_F(OrdersPageTest, DetailSheetOpensAndCloses) {
  account::OrderHistory paid = order("P7");
  paid.PaidAt = *account::ParseTime("2025-03-07T01:09:00Z");
  Loaded({order("A1"), paid}, 2);
  Show();
  EXPECT_FALSE(h->Find("order-dialog"));
  h->Click("detail-P7");
  ASSERT_TRUE(m().orders.view);
  EXPECT_EQ(m().orders.view->OutTradeNo, "P7");
  h->Frame();
  ASSERT_TRUE(h->Find("order-dialog"));
  EXPECT_EQ(h->Find("order-dialog").rect.w, 480);
  EXPECT_EQ(TextsOf(h->Find("order-head")).substr(0, std::string("订单详情|P7").size()), "订单详情|P7");
  std::vector<std::string> rows;
  for (const char* label : {"订单状态", "下单时间", "支付时间", "套餐", "周期", "订单金额", "优惠", "余额抵扣",
                            "支付手续费", "付款方式"})
    if (h->Find(std::string("od-") + label)) rows.push_back(label);
  EXPECT_EQ(rows, (std::vector<std::string>{"订单状态", "下单时间", "支付时间", "套餐", "周期", "订单金额",
                                            "支付手续费", "付款方式"}));
  EXPECT_EQ(TextsOf(h->Find("od-付款方式")), "付款方式|支付宝");
  EXPECT_NE(TextsOf(h->Find("od-支付时间")), "支付时间|—");

  // A reload of page 1 leaves the sheet on the order it showed.
  Loaded({order("Z9")}, 1);
  h->Frame();
  EXPECT_TRUE(h->Find("order-dialog"));
  EXPECT_TRUE(TextsOf(h->Find("order-head")).starts_with("订单详情|P7"));

  // Each way out clears it: the close button, the scrim, "关闭".
  h->Click("close");
  EXPECT_FALSE(m().orders.view);
  h->Frame();
  EXPECT_FALSE(h->Find("order-dialog"));
  for (const char* way : {"order-scrim", "btn-关闭"}) {
    SCOPED_TRACE(way);
    h->Click("detail-Z9");
    ASSERT_TRUE(m().orders.view);
    h->Frame();
    if (std::string_view(way) == "order-scrim") h->ClickAt({5, 700});
    else h->Click(way);
    EXPECT_FALSE(m().orders.view);
  }
}

TEST_F(OrdersPageTest, FooterCountsAndLoadsMore) {
  std::vector<account::OrderHistory> twenty;
  for (int i = 0; i < 20; i++) twenty.push_back(order("F" + std::to_string(i)));
  Loaded(twenty, 45);
  Show();
  // The rows scroll inside the page; the footer comes into view at the end.
  h->Scroll("orders", 5000);
  h->Frame();
  ASSERT_TRUE(h->Find("orders-foot").visible);
  EXPECT_EQ(TextsOf(h->Find("orders-foot")), "共 45 笔订单|加载更多");
  h->Click("link-加载更多");
  EXPECT_EQ(t.shop().calls.all(), (std::vector<std::string>{"Orders 2 20"}));
  EXPECT_TRUE(m().orders.more);
  h->Frame();
  EXPECT_EQ(TextsOf(h->Find("orders-foot")), "共 45 笔订单|正在加载…");
  h->Click("link-正在加载…");
  EXPECT_EQ(t.shop().calls.count("Orders"), 1);  // one request at a time

  // A total smaller than the rows: the rows count, nothing more to load.
  t.posts.drain();
  Loaded(std::vector<account::OrderHistory>(twenty.begin(), twenty.begin() + 5), 3);
  h->Frame();
  EXPECT_EQ(TextsOf(h->Find("orders-foot")), "共 5 笔订单");
}

}  // namespace
}  // namespace gui
