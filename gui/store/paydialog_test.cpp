// The checkout, pay and paid dialogs in real harness windows over the recording fakes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "gui/model/page_test.h"
#include "gui/store/pay.h"

namespace gui {
namespace {

using ui::testing::Found;

account::Plan plan() {
  account::Plan p;
  p.UUID = "std";
  p.Name = "标准版";
  p.Category = "Pro";
  p.TrafficGB = 200;
  p.ResetMonthly = 1;
  for (int months : {1, 3, 6, 12, 24}) {
    account::Cycle c;
    c.UUID = "c" + std::to_string(months);
    c.Name = std::to_string(months) + " 个月";
    c.Months = months;
    c.Price = 10.0 * months;
    c.Visible = 1;
    p.Cycles.push_back(c);
  }
  account::DeviceOption d;
  d.UUID = "d3";
  d.Devices = 3;
  p.Devices = {d};
  return p;
}

class PayDialogTest : public testing::PageTest {
 protected:
  PayDialogTest() {
    m().page = Page::Buy;
    m().buy.plans = m().buy.all = {plan()};
    m().buy.categories = {"Pro"};
    m().buy.loaded = true;
    account::PaymentMethod a, w;
    a.UUID = "alipay";
    a.Name = "支付宝";
    a.FeeType = "percent";
    a.FeeValue = 0.6;
    w.UUID = "wechat";
    w.Name = "微信支付";
    m().buy.methods = {a, w};
    m().selectCategory(0);
  }
  void Show() { ShowAt(1180, 900); }
  account::Order order(std::string status = "pending") {
    account::Order o;
    o.OutTradeNo = "N1";
    o.PlanName = "标准版";
    o.CycleName = "1 个月";
    o.PayAmount = "10.06";
    o.FeeAmount = "0.06";
    o.BalanceAmount = "0.00";
    o.PaymentName = "支付宝";
    o.Status = std::move(status);
    o.PayURL = "http://127.0.0.1:1/pay/N1";
    return o;
  }
};

TEST_F(PayDialogTest, CheckoutTilesSettlementAndTotal) {
  Show();
  h->Click("buy-std");
  Found dialog = h->Find("buy-dialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog.label, "标准版");
  EXPECT_FLOAT_EQ(dialog.rect.w, 860);
  // Five cycles: two rows of four, three fillers.
  EXPECT_TRUE(h->Find("cy-row-0") && h->Find("cy-row-4") && h->Find("cy-fill-7"));
  EXPECT_EQ(h->Find("cy-c1").checked, std::optional<bool>(true));
  EXPECT_EQ(h->Find("pl-原价").element != nullptr, true);
  EXPECT_EQ(h->Find("amount").text, "10.06");  // 10 + 0.6 % fee of 6 cents
  EXPECT_TRUE(h->Find("pl-手续费（0.6%）"));

  h->Click("cy-c3");
  EXPECT_EQ(m().buy.cycle, "c3");
  h->Frame();
  EXPECT_EQ(h->Find("amount").text, "30.18");

  // No balance: the box is disabled. A balance that pays all hides the methods and the fee.
  EXPECT_TRUE(h->Find("cb-use-balance").disabled || h->Find("cb-use-balance").opacity < 1);
  m().buy.balance = "100";
  m().buy.useBalance = true;
  h->Frame();
  EXPECT_FALSE(h->Find("methods"));
  EXPECT_TRUE(h->Find("pl-余额抵扣"));
  EXPECT_FALSE(h->Find("pl-手续费"));
  EXPECT_EQ(h->Find("amount").text, "0");

  // While a quote runs the total reads "—" and the confirm takes no clicks.
  m().buy.quoting = true;
  h->Frame();
  EXPECT_EQ(h->Find("amount").text, "—");
  EXPECT_FLOAT_EQ(h->Find("buy-confirm").opacity, 0.6f);
  m().buy.quoting = false;

  h->Click("coupon-toggle");
  EXPECT_TRUE(m().buy.couponOpen);
  h->Frame();
  EXPECT_TRUE(h->Find("coupon-input"));
  m().buy.quote = account::Quote{"NEW", "30.00", "6.00", "24.00"};
  h->Frame();
  EXPECT_EQ(h->Find("coupon-ok").text, "已使用优惠码，套餐费用打 8 折");
  EXPECT_EQ(h->Find("pl-优惠码").element != nullptr, true);

  h->Click("ob-取消");
  EXPECT_FALSE(m().buy.checkout);
}

TEST_F(PayDialogTest, PayDialogQRBrowserAndClosed) {
  account::Order o = order();
  o.QRCode = "http://127.0.0.1:1/pay/N1";
  m().startPayment(o, "标准版 · 1 个月");
  t.backend->calls.clear();
  Show();
  Found qr = h->Find("qr");
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr.label, "付款二维码");
  EXPECT_FLOAT_EQ(qr.rect.w, 168);
  EXPECT_TRUE(h->FindByText("扫码支付"));
  EXPECT_EQ(h->Find("pay-hint").text, "请用手机支付宝扫码，付款后自动刷新套餐");
  EXPECT_EQ(h->Find("pay-parts").text, "手续费 ¥0.06");
  EXPECT_FALSE(h->Find("btn-打开支付页面"));

  // Without a QR code: the button opens the page again.
  m().buy.order->QRCode.clear();
  h->Frame();
  h->Click("btn-打开支付页面");
  EXPECT_EQ(t.backend->calls.count("OpenURL http://127.0.0.1:1/pay/N1"), 1);

  // An address that is not a web page gets no button and a short error.
  m().buy.order->PayURL = "file:///usr/bin/xterm";
  h->Frame();
  EXPECT_FALSE(h->Find("btn-打开支付页面"));
  EXPECT_EQ(h->Find("pay-hint").text, "支付地址无效，请联系客服");

  // Gave up waiting: the re-check starts the poll again.
  m().buy.polling = false;
  m().buy.pollStale = true;
  h->Frame();
  EXPECT_TRUE(h->FindByText("仍未确认付款"));
  h->Click("btn-重新检查");
  EXPECT_TRUE(m().buy.polling);

  m().buy.order->Status = "closed";
  h->Frame();
  EXPECT_TRUE(h->FindByText("订单已关闭，请重新下单"));
  h->Click("pay-scrim");
  EXPECT_TRUE(m().buy.order);  // only 取消 closes it
  h->Click("ob-取消");
  EXPECT_FALSE(m().buy.order);
  h->Frame();
  EXPECT_FALSE(h->Find("pay-dialog"));
}

TEST_F(PayDialogTest, PaidDialogLandsOnItsPage) {
  struct Case {
    bool recharge, vas;
    std::string title, msg, button;
    Page page;
  };
  const Case cases[] = {
      {false, false, "购买成功", "标准版 已生效", "返回首页", Page::Connect},
      {true, false, "充值成功", "标准版，已计入账户余额", "返回钱包", Page::Wallet},
      {false, true, "购买成功", "标准版 已付款，正在开通，稍后会出现在「独享 IP」里", "返回首页", Page::Connect},
  };
  // A paid line asks for the app data again over the next two minutes: not in this test.
  m().dedi.refreshWait = [](std::chrono::milliseconds) {};
  for (const auto& c : cases) {
    m().page = Page::Buy;
    m().buy.recharge = c.recharge;
    m().buy.vas = c.vas;
    m().startPayment(order("paid"), "标准版");
    Show();
    EXPECT_TRUE(h->FindByText(c.title)) << c.title;
    EXPECT_EQ(h->Find("paid-msg").text, c.msg);
    h->Click("abtn-" + c.button);
    EXPECT_EQ(m().page, c.page) << c.button;
    EXPECT_EQ(m().buy.done, "");
    EXPECT_FALSE(m().buy.recharge || m().buy.vas);
    if (c.vas) {
      EXPECT_EQ(m().nodeTab, "dedi");
    }
  }
}

TEST(QRCode, LevelMModulesAndFailure) {
  auto code = encodeQR("http://127.0.0.1:18080/pay/VN202601010815300042");
  ASSERT_TRUE(code);
  // 47 bytes: version 4 at level M (33 modules); level L would fit version 3 (29), Q need version 5 (37).
  EXPECT_EQ(code->size, 33);
  EXPECT_EQ(code->dark.size(), 33u * 33u);
  EXPECT_TRUE(code->dark[0]);  // the finder pattern's corner
  EXPECT_FALSE(encodeQR(""));
  EXPECT_FALSE(encodeQR(std::string(4000, 'x')));  // beyond version 40 at level M
}

}  // namespace
}  // namespace gui
