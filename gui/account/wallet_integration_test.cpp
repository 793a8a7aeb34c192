// The wallet against the development account server: the real account client over HTTP on a free
// port, the page and its sheets in a harness window; a withdrawal and a recharge end to end, the
// recharge paid through the server's control API.
#include <gtest/gtest.h>

#include <httplib.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "account/client.h"
#include "devkit/server/child_testing.h"
#include "gui/kit/palette.h"
#include "gui/kit/resources.h"
#include "gui/model/server_test.h"
#include "gui/shell/view.h"
#include "internal/json.h"
#include "toolkit/testing/harness.h"

namespace gui {
namespace {

using ui::testing::TextsOf;

class WalletAgainstServer : public testing::ServerTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    queueTasks();
    // The poll's pause is the test's turn.
    t->m->buy.pollWait = [](std::chrono::milliseconds) {};
    openWindow(1180, 900);
  }

  // The bodies the server got for POSTs to a path.
  std::vector<std::string> posted(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& q : logged("method=POST&path=" + path)) out.push_back(std::string(q.Find("body")->Text()));
    return out;
  }
  void openWallet() {
    h->Click("rw-wallet");
    settle();
    ASSERT_EQ(m().invite.err, "");
    ASSERT_TRUE(m().invite.balance);
  }
};

TEST_F(WalletAgainstServer, WithdrawalToATrc20Address) {
  openWallet();
  EXPECT_EQ(h->Find("balance-amount").text, "138.60");
  EXPECT_EQ(TextsOf(h->Find("wallet-tabs-wd")), "提现记录|4");

  h->Click("btn-申请提现");
  h->Click("wd-way-1");
  h->Click("wd-amount");
  h->Type("40");
  h->Click("wd-addr");
  h->Type("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6u");  // one letter off: caught here, nothing sent
  h->Click("abtn-提交申请");
  EXPECT_EQ(h->Find("wd-err").text, "TRC20 地址格式不正确");
  // Below the server's minimum of 50.00.
  m().invite.wdAcc = "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t";
  h->Frame();
  h->Click("abtn-提交申请");
  EXPECT_EQ(h->Find("wd-err").text, "低于最低提现金额 ¥50.00");
  EXPECT_TRUE(posted("/v1/user/withdrawals").empty());

  m().invite.wdAmount = "60";
  h->Frame();
  h->Click("abtn-提交申请");
  EXPECT_EQ(TextsOf(h->Find("abtn-提交申请")), "正在提交…");
  settle();  // the request; its result starts the reload
  settle();
  EXPECT_FALSE(h->Find("withdraw-dialog"));
  auto bodies = posted("/v1/user/withdrawals");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], R"({"amount":"60","method":"usdt_trc20","account":"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t"})");
  EXPECT_EQ(h->Find("wallet-msg").text, "提现申请已提交，审核通过后到账");
  EXPECT_EQ(h->Find("balance-amount").text, "78.60");
  EXPECT_EQ(TextsOf(h->Find("wallet-tabs-wd")), "提现记录|5");
  EXPECT_EQ(TextsOf(h->Find("wd-t-r0")).substr(17), "USDT-TRC20|¥60.00|审核中");
  EXPECT_EQ(h->FindByText("USDT-TRC20").tooltip, "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");  // the newest row
  EXPECT_TRUE(h->FindByText("已退回"));
  EXPECT_TRUE(h->FindByText("打款中"));
}

TEST_F(WalletAgainstServer, RechargePaidThroughTheOrderFlow) {
  openWallet();
  h->Click("abtn-充值余额");
  settle();  // the payment methods
  ASSERT_EQ(m().wallet.methodErr, "");
  ASSERT_FALSE(m().wallet.methods.empty());
  EXPECT_EQ(m().wallet.rcPay, m().wallet.methods.front().UUID);
  h->Click("rc-amt-200");
  EXPECT_EQ(h->Find("rc-fee").text, "支付手续费 ¥1.20，实付 ¥201.20。充值到账仍为 ¥200.00");

  // The next order reads paid on its first look.
  control("/dev/orders/next/script", R"({"statuses":["paid"]})");
  h->Click("abtn-继续");
  EXPECT_TRUE(m().wallet.rcBusy);
  settle();  // the recharge order: the payment flow opens
  EXPECT_FALSE(h->Find("recharge-dialog"));
  ASSERT_TRUE(m().buy.order);
  EXPECT_TRUE(m().buy.recharge);
  auto bodies = posted("/v1/user/recharge");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], R"({"amount":"200","payment_uuid":")" + m().wallet.rcPay + R"("})");
  settle();  // one read of the order: paid
  EXPECT_EQ(m().buy.done, "余额充值 ¥200.00");
  EXPECT_EQ(h->Find("paid-msg").text, "余额充值 ¥200.00，已计入账户余额");
  settle();  // the app data refresh

  h->Click("abtn-返回钱包");
  EXPECT_EQ(m().page, Page::Wallet);
  settle();  // the wallet reloads
  EXPECT_EQ(h->Find("balance-amount").text, "338.60");
  EXPECT_TRUE(h->FindByText("余额充值"));
}

}  // namespace
}  // namespace gui
