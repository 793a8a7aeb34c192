// The invitation and wallet pages and their two sheets in real harness windows over the recording
// fakes: states, texts and colours, the copy button's timed label, the tabs, and the sheets' input.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "account/client.h"
#include "gui/model/page_test.h"

namespace gui {
namespace {

using ui::testing::TextsOf;

// Order and reward amounts are fixed at 30.00 and 3.00, so rows differ by email alone. The row
// test expects them back as "¥30.00" and "+¥3.00".
account::Reward reward(std::string email) {
  account::Reward r;
  r.UserEmail = std::move(email);
  r.PlanName = "标准版";
  r.OrderAmount = "30.00";
  r.RewardAmount = "3.00";
  r.CreatedAt = "2025-03-07T09:05";
  return r;
}

// The balance afterwards is 88.00 whatever the amount, so it doesn't add up across entries. The
// tests check how a row is written, not its arithmetic.
account::BalanceEntry entry(std::string amount, std::string kind) {
  account::BalanceEntry e;
  e.Amount = std::move(amount);
  e.Kind = std::move(kind);
  e.Balance = "88.00";
  e.CreatedAt = "2025-03-07T09:05";
  return e;
}

// Method and status are the raw words of the account data; the table's translation of them is what
// the tests look at.
account::Withdrawal withdrawal(std::string method, std::string status) {
  account::Withdrawal w;
  w.Amount = "100.00";
  w.Method = std::move(method);
  w.Account = "user@example.com";
  w.Status = std::move(status);
  w.CreatedAt = "2025-03-08T10:00";
  return w;
}

// The tests write model fields directly and then draw a frame, so each page state can be set up
// without a load. A field changed after Show isn't on screen until the next frame or input.
class WalletPagesTest : public testing::PageTest {
 protected:
  void Show(Page p) {
    m().page = p;
    ShowAt(1180, 1100);
  }
  // The data as if a load had succeeded.
  void Loaded() {
    // The affiliate and balance are replaced whole, so a test must add rewards or entries after
    // this call, or they are lost. Withdrawals and errors aren't touched: a test that set an error
    // has to clear it itself.
    auto& st = m().invite;
    st.loaded = true;
    account::Affiliate a;
    a.InviteCode = "LIN8";
    a.Clicks = 1234;
    a.Signups = 56;
    a.ConversionRate = 12.5;
    st.aff = a;
    st.link = "https://a.example/aff.php?aff=LIN8";
    account::Balance b;
    b.Balance = "88.00";
    b.WithdrawMinAmount = "50.00";
    st.balance = b;
  }
};

// Walks one window through the states in order: not loaded, loading, failed, loaded. Each step
// undoes the flag of the one before, because the states live in separate fields.
TEST_F(WalletPagesTest, InvitationPageStatesAndCopy) {
  Show(Page::Invite);
  EXPECT_TRUE(h->Find("page-分享好连接，收获小惊喜"));
  EXPECT_FALSE(h->Find("btn-刷新"));  // only once loaded
  m().invite.loading = true;
  h->Frame();
  EXPECT_TRUE(h->FindByRole(ui::Role::Status, "加载中"));

  m().invite.loading = false;
  // An expired login is the error that offers signing in again next to the retry, so both buttons
  // are expected.
  m().invite.err = Model::sessionErr(internal::Error(account::ErrLoginExpired));
  h->Frame();
  EXPECT_TRUE(h->Find("btn-重试"));
  EXPECT_TRUE(h->Find("btn-重新登录"));
  EXPECT_FALSE(h->Find("invite"));

  m().invite.err.clear();
  Loaded();
  h->Frame();
  EXPECT_TRUE(h->Find("btn-刷新"));
  EXPECT_EQ(TextsOf(h->Find("link-box")), "https://a.example/aff.php?aff=LIN8");
  EXPECT_EQ(TextsOf(h->Find("stat-链接点击")), "链接点击|1234");
  EXPECT_EQ(TextsOf(h->Find("stat-注册人数")), "注册人数|56");
  EXPECT_EQ(TextsOf(h->Find("stat-注册转化率")), "注册转化率|12.5%");
  // The three cards share the row equally.
  EXPECT_NEAR(h->Find("stat-链接点击").rect.w, h->Find("stat-注册转化率").rect.w, 1);
  EXPECT_EQ(TextsOf(h->Find("rewards-empty")), "还没有推广成功记录|第一份奖励，从分享你的邀请链接开始");

  // Copy: "已复制" on green for 2 s, then the label comes back by itself.
  h->Click("abtn-复制链接");
  EXPECT_EQ(t.backend->calls.count("CopyText https://a.example/aff.php?aff=LIN8"), 1);
  h->Frame();
  auto copied = h->Find("abtn-复制链接");
  EXPECT_EQ(TextsOf(copied), "已复制");
  EXPECT_EQ(copied.background, Color::Hex(0x16A34A));
  // 2100 ms is just past the label's 2 s, and no click or model change comes between: the label
  // has to return on its own timer.
  h->Advance(std::chrono::milliseconds(2100));
  EXPECT_EQ(TextsOf(h->Find("abtn-复制链接")), "复制链接");

  // Without a link the box shows the code and the button copies it bare.
  m().invite.link.clear();
  h->Frame();
  EXPECT_EQ(TextsOf(h->Find("link-box")), "邀请码 LIN8");
  h->Click("abtn-复制链接");
  EXPECT_EQ(t.backend->calls.count("CopyText LIN8"), 1);

  // Loaded has filled the affiliate, which makes the dereference valid. The link is still empty
  // from the step above, which the rewards table doesn't depend on.
  m().invite.aff->Rewards = {reward("a@example.com"), reward("b@example.com")};
  h->Frame();
  // Dates on this page are written with dashes; the wallet's tables write the same moment with
  // slashes.
  EXPECT_EQ(TextsOf(h->Find("rewards-t-r0")), "2025-03-07 09:05|a@example.com|标准版|¥30.00|+¥3.00");
  EXPECT_EQ(h->FindByText("+¥3.00").textColor, successColor);
  h->Click("link-查看钱包 ›");
  EXPECT_EQ(m().page, Page::Wallet);
}

TEST_F(WalletPagesTest, WalletCardTabsAndTables) {
  Loaded();
  // One outgoing and one incoming entry of the same size, so that the sign is what makes the
  // difference in text and colour.
  m().invite.balance->Entries = {entry("-12.50", "payment"), entry("12.50", "affiliate")};
  m().invite.withdrawals = {withdrawal("alipay", "pending"), withdrawal("usdt_trc20", "returned"),
                            withdrawal("bank", "processed")};
  Show(Page::Wallet);
  EXPECT_EQ(h->Find("balance-amount").text, "88.00");
  EXPECT_EQ(TextsOf(h->Find("wallet-tabs-wd")), "提现记录|3");
  EXPECT_EQ(TextsOf(h->Find("log-t-r0")), "2025/03/07 09:05|余额支付|-12.50 元|88.00 元");
  // Money going out keeps the normal text colour; it isn't treated as an error.
  EXPECT_EQ(h->FindByText("-12.50 元").textColor, textColor);
  EXPECT_EQ(h->FindByText("+12.50 元").textColor, successColor);

  h->Click("wallet-tabs-wd");
  EXPECT_EQ(m().wallet.tab, "wd");
  EXPECT_EQ(TextsOf(h->Find("wd-t-r0")), "2025/03/08 10:00|支付宝|¥100.00|审核中");
  // A cell's key holds the row, then the column: c1-1 is the method of the second withdrawal, c2-1
  // that of the third.
  EXPECT_EQ(TextsOf(h->Find("wd-t-c1-1")), "USDT-TRC20");
  EXPECT_EQ(TextsOf(h->Find("wd-t-c2-1")), "bank");  // an unknown route is not called Alipay
  EXPECT_EQ(h->FindByText("审核中").textColor, warnColor);
  EXPECT_EQ(h->FindByText("已退回").textColor, dangerColor);
  EXPECT_EQ(h->FindByText("已到账").textColor, successColor);
  h->Click("wallet-tabs-log");
  // Back on the log the stored tab is empty, not "log".
  EXPECT_EQ(m().wallet.tab, "");

  // Empty lists, and a withdrawal list that failed to load says so.
  m().invite.balance->Entries.clear();
  m().invite.withdrawals.clear();
  h->Frame();
  EXPECT_EQ(TextsOf(h->Find("log-empty")), "还没有余额明细|充值、消费和推广奖励都会记在这里");
  m().wallet.tab = "wd";
  h->Frame();
  // The minimum "50.00" loses its zero decimals in this sentence, while the sheet's placeholder
  // keeps them.
  EXPECT_EQ(TextsOf(h->Find("wd-empty")), "还没有提现记录|推广奖励和余额满 ¥50 可申请提现");
  m().invite.wdLoadErr = "提现记录加载失败：网络错误：超时";
  h->Frame();
  // With an error and no rows, the empty box must give way to the error text.
  EXPECT_FALSE(h->Find("wd-empty"));
  EXPECT_EQ(h->Find("wd-err").textColor, dangerColor);

  // No record yet: "0.00".
  m().invite.balance.reset();
  // The card is drawn above either tab, so it can be checked while the withdrawals tab is still
  // open.
  h->Frame();
  EXPECT_EQ(h->Find("balance-amount").text, "0.00");
}

TEST_F(WalletPagesTest, WithdrawalSheetInputAndErrors) {
  Loaded();
  // A message left from an earlier request, there to show that opening the sheet removes it.
  m().wallet.msg = "old";
  Show(Page::Wallet);
  h->Click("btn-申请提现");
  EXPECT_EQ(m().wallet.msg, "");
  ASSERT_TRUE(h->Find("withdraw-dialog"));
  EXPECT_EQ(h->Find("wd-amount").placeholder, "最低 50.00 元");
  EXPECT_EQ(h->Find("wd-hint").text, "当前可用余额 ¥88.00，单笔最低提现 ¥50");
  EXPECT_EQ(h->Find("wd-way-0").checked, true);
  EXPECT_EQ(h->Find("wd-way-0").background, selectedBg);
  EXPECT_EQ(h->Find("wd-way-1").background, cardBg);
  h->Hover("wd-way-1");
  // The pointer's move shows in the background once another frame is drawn.
  h->Frame();
  EXPECT_EQ(h->Find("wd-way-1").background, surfaceBg);

  h->Click("wd-amount");
  h->Type("60");
  h->Click("wd-name");
  h->Type("张三");
  h->Click("wd-acc");
  h->Type("user@example.com");
  h->Frame();
  // Switching the method keeps the typed account in the address field.
  h->Click("wd-way-1");
  // Both methods edit one account field, so the email turns up as the address. It also serves as
  // the malformed TRC20 address for the next check.
  EXPECT_EQ(m().invite.wdMethod, 1);
  EXPECT_FALSE(h->Find("wd-name"));
  EXPECT_EQ(h->Find("wd-addr").value, "user@example.com");
  EXPECT_EQ(h->Find("wd-warn").textColor, warnColor);
  h->Click("abtn-提交申请");
  EXPECT_EQ(h->Find("wd-err").text, "TRC20 地址格式不正确");
  EXPECT_EQ(h->Find("wd-err").textColor, dangerColor);
  // The format error comes from the local check, so the fake shop must have seen no request.
  EXPECT_EQ(t.shop().calls.count("Withdraw"), 0);

  // Closing clears the error and keeps the input; a busy request dims the button.
  h->Click("btn-取消");
  EXPECT_FALSE(m().invite.showWithdraw);
  EXPECT_EQ(m().invite.wdErr, "");
  EXPECT_EQ(m().invite.wdAmount, "60");
  // The flag is set directly, not through the button, so that the busy state can be put on screen
  // without a request running.
  m().invite.showWithdraw = true;
  m().invite.wdBusy = true;
  h->Frame();
  auto busy = h->Find("abtn-提交申请");
  EXPECT_EQ(TextsOf(busy), "正在提交…");
  EXPECT_TRUE(busy.disabled);
}

TEST_F(WalletPagesTest, RechargeSheetFiltersAndPreviews) {
  Loaded();
  account::PaymentMethod a, b;
  a.UUID = "pm-a";
  a.Name = "支付宝";
  a.FeeType = "percent";
  // A percent fee: 0.7 % of the preset 100 is 0.70, which gives the 100.70 expected below. Method
  // b sets no fee and so covers the text for none.
  a.FeeValue = 0.7;
  b.UUID = "pm-b";
  b.Name = "USDT";
  m().wallet.methods = {a, b};
  m().wallet.rcPay = "pm-a";
  Show(Page::Wallet);
  h->Click("abtn-充值余额");
  ASSERT_TRUE(h->Find("recharge-dialog"));
  EXPECT_EQ(h->Find("rc-amt-100").checked, true);
  EXPECT_EQ(h->Find("rc-pm-pm-a").checked, true);
  EXPECT_EQ(TextsOf(h->Find("rc-pm-pm-b")), "U|USDT|无支付手续费");
  EXPECT_EQ(h->Find("rc-fee").text, "支付手续费 ¥0.70，实付 ¥100.70。充值到账仍为 ¥100.00");

  h->Click("rc-amt-50");
  EXPECT_EQ(m().wallet.rcAmt, "50");
  // Pasted text keeps only digits and the first point.
  m().wallet.rcAmt.clear();
  h->Click("rc-amount");
  h->Type("4,5");
  h->Frame();
  h->Frame();
  EXPECT_EQ(m().wallet.rcAmt, "45");
  // 45 × 0.7 % is 0.315, shown rounded to 0.32; the total is 45.32, and the credited amount stays
  // 45.00.
  EXPECT_EQ(h->Find("rc-fee").text, "支付手续费 ¥0.32，实付 ¥45.32。充值到账仍为 ¥45.00");

  // Three decimals aren't accepted as an amount. Writing to the model goes around the field's own
  // filter, and the sheet must then ask for an amount and disable the button.
  m().wallet.rcAmt = "12.345";
  h->Frame();
  EXPECT_EQ(h->Find("rc-fee").text, "请输入充值金额");
  auto go = h->Find("abtn-继续");
  EXPECT_TRUE(go.disabled);
  EXPECT_NEAR(go.opacity, 0.4f, 0.01f);

  // The methods are emptied along with setting the error, the state after a first load that
  // failed.
  m().wallet.methods.clear();
  m().wallet.methodErr = "网络错误：超时";
  h->Frame();
  EXPECT_EQ(h->Find("rc-method-err").textColor, dangerColor);
  h->Click("btn-取消");
  EXPECT_FALSE(m().wallet.recharge);
}

}  // namespace
}  // namespace gui
