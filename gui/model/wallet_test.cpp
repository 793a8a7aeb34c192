// Invitations and the wallet: the texts of the records, every withdrawal and recharge check, the
// recharge arithmetic in cents, and the loads and requests against the recording shop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/client.h"
#include "gui/model/fake_test.h"

namespace gui {
namespace {

using testing::Harness;

// Query escaping writes a blank as "+", so a literal plus in the code has to become "%2B" or the
// two could not be told apart. Without a base or a code there is no link at all.
TEST(InviteTexts, LinkAndConversionRate) {
  EXPECT_EQ(inviteLink("https://a.example", "ab c&d"), "https://a.example/aff.php?aff=ab+c%26d");
  EXPECT_EQ(inviteLink("https://a.example", "x+y"), "https://a.example/aff.php?aff=x%2By");
  EXPECT_EQ(inviteLink("", "abc"), "");
  EXPECT_EQ(inviteLink("https://a.example", ""), "");
  struct Case {
    double rate;
    // The shortest decimal text of the rate is expected: 40 shows no decimals, 0.25 keeps both.
    // The rate is already a percentage and is not multiplied by 100.
    std::string text;
  } cases[] = {{12.5, "12.5%"}, {40, "40%"}, {0, "0%"}, {33.3, "33.3%"}, {0.25, "0.25%"}, {100, "100%"}};
  for (const auto& c : cases) EXPECT_EQ(conversionRate(c.rate), c.text) << c.rate;
}

// Amounts are judged as text: a leading minus is kept and coloured plainly, while the other rows
// get a plus sign and the success tone, even zero and the empty text. A remark with visible
// characters replaces the kind's word, after trimming.
TEST(InviteTexts, BalanceAmountsAndNotes) {
  struct Amount {
    std::string in, text;
    Tone tone;
  } amounts[] = {{"-12.50", "-12.50 元", Tone::Text},
                 {"12.50", "+12.50 元", Tone::Success},
                 {"", "+ 元", Tone::Success},
                 {"0.00", "+0.00 元", Tone::Success}};
  for (const auto& c : amounts) {
    auto m = movementAmount(c.in);
    EXPECT_EQ(m.text, c.text) << c.in;
    EXPECT_EQ(m.tone, c.tone) << c.in;
  }
  struct Note {
    std::string kind, remark, text;
  } notes[] = {
      {"admin", "", "余额调整"},
      {"refund", "", "退款"},
      {"payment", "", "余额支付"},
      {"recharge", "", "余额充值"},
      {"withdraw", "", "余额提现"},
      {"affiliate", "", "推广奖励"},
      {"payment_void", "", "余额支付退回"},
      {"recharge_void", "", "余额充值退回"},
      {"withdraw_void", "", "提现退回"},
      {"affiliate_void", "", "推广奖励退回"},
      {"bonus", "", "bonus"},
      {"refund", " \t\u3000", "退款"},      // a remark of blanks only (one of them ideographic)
      {"refund", "  订单 42 退款 ", "订单 42 退款"},
      {"", "", ""},                        // the table shows "—"
  };
  for (const auto& c : notes) {
    account::BalanceEntry e;
    e.Kind = c.kind;
    e.Remark = c.remark;
    EXPECT_EQ(balanceNote(e), c.text) << c.kind << "/" << c.remark;
  }
}

// Unknown methods and statuses pass through unchanged, the status with the warning tone, so a
// value the client has no word for still shows.
TEST(InviteTexts, WithdrawalWordsStatusesAndMinimum) {
  EXPECT_EQ(withdrawMethodWord("usdt_trc20"), "USDT-TRC20");
  EXPECT_EQ(withdrawMethodWord("alipay"), "支付宝");
  EXPECT_EQ(withdrawMethodWord("bank_card"), "bank_card");
  EXPECT_EQ(withdrawMethodWord(""), "—");
  struct Status {
    std::string in, text;
    Tone tone;
  } statuses[] = {{"pending", "审核中", Tone::Warn},   {"paying", "打款中", Tone::Warn},
                  {"processed", "已到账", Tone::Success}, {"returned", "已退回", Tone::Danger},
                  {"frozen", "frozen", Tone::Warn}};
  for (const auto& c : statuses) {
    auto s = withdrawStatus(c.in);
    EXPECT_EQ(s.text, c.text) << c.in;
    EXPECT_EQ(s.tone, c.tone) << c.in;
  }
  auto bal = [](std::string min) {
    account::Balance b;
    b.WithdrawMinAmount = std::move(min);
    return std::optional<account::Balance>(b);
  };
  // Trailing zeros are dropped, so "50.00" reads "50". An empty minimum and an absent record both
  // fall back to 100.
  EXPECT_EQ(withdrawMinimum(bal("50.00")), "50");
  EXPECT_EQ(withdrawMinimum(bal("50.5")), "50.5");
  EXPECT_EQ(withdrawMinimum(bal("")), "100");
  EXPECT_EQ(withdrawMinimum(std::nullopt), "100");
}

// The order is part of what is expected: the amount comes before the name, and the minimum before
// the balance. A row that breaks two rules therefore names the message of the earlier one.
TEST(WithdrawCheck, EachCheckInItsOrder) {
  // A valid address. Four of the failing rows change its last characters or cut one off, so little
  // else can explain the refusal. The digit 0 and the capital O do not occur in the Base58
  // alphabet.
  const std::string trc = "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t";
  const std::string amountErr = "请输入正确的金额（最多两位小数）", nameErr = "请输入支付宝实名",
                    accErr = "支付宝账号格式不正确", addrErr = "TRC20 地址格式不正确";
  // Thirty-two characters are 96 bytes in UTF-8. The row that passes with them, and the next that
  // fails with one more, show that the name limit counts characters and not bytes.
  std::string han32;
  for (int i = 0; i < 32; i++) han32 += "张";
  struct Case {
    std::string amount;
    int method;
    std::string name, acc;
    // When it is absent, the wallet's limits are skipped, which lets the rows above use an amount
    // of 10 without a matching balance.
    std::optional<std::pair<std::string, std::string>> balance;  // balance, minimum
    std::string err;
  } cases[] = {
      {"10", 0, "张三", "user@example.com", {}, ""},
      {" 10.5 ", 0, "张三", "user@example.com", {}, ""},
      {"10.55", 0, "张三", "13800000000", {}, ""},
      {"10.", 0, "张三", "user@example.com", {}, amountErr},
      {"10.555", 0, "张三", "user@example.com", {}, amountErr},
      {".5", 0, "张三", "user@example.com", {}, amountErr},
      {"1 0", 0, "张三", "user@example.com", {}, amountErr},
      {"0", 0, "张三", "user@example.com", {}, amountErr},
      {"0.00", 0, "张三", "user@example.com", {}, amountErr},
      {"-5", 0, "张三", "user@example.com", {}, amountErr},
      {"nan", 0, "张三", "user@example.com", {}, amountErr},
      {"1e3", 0, "张三", "user@example.com", {}, amountErr},
      {"１０", 0, "张三", "user@example.com", {}, amountErr},  // full-width digits
      // The amount is checked before the name.
      {"x", 0, "", "", {}, amountErr},
      {"10", 0, han32, "user@example.com", {}, ""},
      {"10", 0, han32 + "张", "user@example.com", {}, nameErr},
      {"10", 0, "   ", "user@example.com", {}, nameErr},
      {"10", 0, "张三", "", {}, accErr},
      {"10", 0, "张三", "abcd", {}, accErr},
      {"10", 0, "张三", ".abcde", {}, accErr},
      {"10", 0, "张三", "abc de", {}, accErr},
      {"10", 0, "张三", std::string(64, 'a'), {}, ""},
      {"10", 0, "张三", std::string(65, 'a'), {}, accErr},
      // USDT ignores the name; the address has its own check.
      {"10", 1, "", trc, {}, ""},
      {"10", 1, "", " " + trc + " ", {}, ""},
      {"10", 1, "", "T9yD14Nj9j7xAB4dbGeiX9h8unkKHxuWwb", {}, ""},
      {"10", 1, "", "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj0t", {}, addrErr},  // a zero
      {"10", 1, "", "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLjOt", {}, addrErr},  // a capital O
      {"10", 1, "", "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6", {}, addrErr},   // 33 characters
      {"10", 1, "", "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6u", {}, addrErr},  // one letter off
      {"10", 1, "", "TZJqCCFeCFdJJaGGgNhTbhcLdyjmqUrgFq", {}, addrErr},  // version 0x42, good checksum
      {"10", 1, "", "user@example.com", {}, addrErr},
      // The wallet's limits, only with a record, minimum first.
      {"99.99", 0, "张三", "user@example.com", std::pair{"500", "100.00"}, "低于最低提现金额 ¥100.00"},
      {"60", 0, "张三", "user@example.com", std::pair{"50", "10"}, "余额不足"},
      {"10", 0, "张三", "user@example.com", std::pair{"5", "20"}, "低于最低提现金额 ¥20"},
      {"50", 0, "张三", "user@example.com", std::pair{"50", "50"}, ""},
      {"60", 0, "张三", "user@example.com", std::pair{"", ""}, ""},
      // Texts that are not plain decimals skip their check.
      {"60", 0, "张三", "user@example.com", std::pair{"nan", "inf"}, ""},
      {"60", 0, "张三", "user@example.com", std::pair{" 50", "0x10"}, ""},
      {"60", 0, "张三", "user@example.com", std::pair{"-5.00", "1"}, "余额不足"},
  };
  for (const auto& c : cases) {
    inviteState st;
    st.wdAmount = c.amount;
    st.wdMethod = c.method;
    st.wdName = c.name;
    st.wdAcc = c.acc;
    if (c.balance) {
      st.balance = account::Balance{};
      st.balance->Balance = c.balance->first;
      st.balance->WithdrawMinAmount = c.balance->second;
    }
    auto r = checkWithdraw(st);
    EXPECT_EQ(r.err, c.err) << c.amount << " / " << c.method << " / " << c.name << " / " << c.acc;
  }
}

// Surrounding blanks pass the checks, so the request has to carry the trimmed values and not the
// fields as typed.
TEST(WithdrawCheck, RequestHoldsTrimmedValues) {
  inviteState st;
  st.wdAmount = " 12.5 ";
  st.wdName = " 张三 ";
  st.wdAcc = " user@example.com ";
  auto r = checkWithdraw(st);
  ASSERT_EQ(r.err, "");
  EXPECT_EQ(r.req.Amount, "12.5");
  EXPECT_EQ(r.req.Method, "alipay");
  EXPECT_EQ(r.req.AccountName, "张三");
  EXPECT_EQ(r.req.Account, "user@example.com");
  // The name is still set from the "alipay" case. The empty AccountName below therefore shows that
  // the USDT request drops it, not that there was none to send.
  st.wdMethod = 1;
  st.wdAcc = "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t";
  r = checkWithdraw(st);
  ASSERT_EQ(r.err, "");
  EXPECT_EQ(r.req.Method, "usdt_trc20");
  EXPECT_EQ(r.req.AccountName, "");  // left out of the request
}

// decimalOnly filters the text and does not validate it: "1e5" becomes "15", and "12.345" keeps
// three decimals, which rechargeCents then turns into 0.
TEST(RechargeAmount, DecimalOnlyAndCents) {
  struct Filter {
    std::string in, out;
  } filters[] = {{"1,000", "1000"}, {"12.3.4", "12.34"}, {"12.345", "12.345"}, {" -5 ", "5"},
                 {"１２", ""},      {"abc", ""},         {"..5", ".5"},        {"1e5", "15"}};
  for (const auto& c : filters) EXPECT_EQ(decimalOnly(c.in), c.out) << c.in;
  // With twenty nines the sixteenth digit already exceeds the parser's limit of 9223372036854775,
  // so it returns 0 before the sum can overflow.
  struct Value {
    std::string in;
    int64_t cents;
  } values[] = {{"100", 10000}, {" 0.5 ", 50},   {"10000.01", 1000001}, {"12.345", 0}, {"12.", 0},
                {".5", 0},      {"", 0},         {"1 0", 0},            {"7.1", 710},  {"99999999999999999999", 0}};
  for (const auto& c : values) {
    EXPECT_EQ(rechargeCents(c.in), c.cents) << c.in;
    EXPECT_DOUBLE_EQ(rechargeYuan(c.in), double(c.cents) / 100) << c.in;
  }
}

TEST(RechargeAmount, LimitsAndFeePreview) {
  struct Limit {
    std::string amount;
    bool method;
    std::string err;
  } limits[] = {{"", true, "请输入正确的金额（最多两位小数）"},
                {"12.345", true, "请输入正确的金额（最多两位小数）"},
                {"0", true, "请输入正确的金额（最多两位小数）"},
                {"0.5", true, "充值金额至少 1 元"},
                {"0.99", true, "充值金额至少 1 元"},
                {"1", true, ""},
                {"10000", true, ""},
                {"10000.01", true, "单笔充值不超过 10000 元"},
                {"100", false, "请选择付款方式"}};
  // In cents the bounds are 100 and 1000000: 0.99 gives 99 and 10000.01 gives 1000001, one below
  // and one above.
  for (const auto& c : limits) EXPECT_EQ(checkRecharge(c.amount, c.method), c.err) << c.amount;

  auto pm = [](std::string type, double value) {
    account::PaymentMethod m;
    m.FeeType = std::move(type);
    m.FeeValue = value;
    return std::optional<account::PaymentMethod>(m);
  };
  // Percentages round half up in whole cents: 0.6 % of 9999 is 59.994 and becomes 60, 0.7 % of
  // 4500 is 31.5 and becomes 32. An unknown fee type and an absent method cost nothing.
  struct Preview {
    std::optional<account::PaymentMethod> method;
    std::string amount, line;
  } previews[] = {
      {pm("fixed", 1), "100", "支付手续费 ¥1.00，实付 ¥101.00。充值到账仍为 ¥100.00"},
      {pm("percent", 2.5), "100", "支付手续费 ¥2.50，实付 ¥102.50。充值到账仍为 ¥100.00"},
      {pm("percent", 0.6), "99.99", "支付手续费 ¥0.60，实付 ¥100.59。充值到账仍为 ¥99.99"},
      // Floating point gave 0.31 here.
      {pm("percent", 0.7), "45", "支付手续费 ¥0.32，实付 ¥45.32。充值到账仍为 ¥45.00"},
      {pm("percent", 0), "45", "支付手续费 ¥0.00，实付 ¥45.00。充值到账仍为 ¥45.00"},
      {pm("crypto", 3), "45", "支付手续费 ¥0.00，实付 ¥45.00。充值到账仍为 ¥45.00"},
      {std::nullopt, "45", "支付手续费 ¥0.00，实付 ¥45.00。充值到账仍为 ¥45.00"},
      {pm("fixed", 1), "12.345", "请输入充值金额"},
      {pm("fixed", 1), "", "请输入充值金额"},
  };
  for (const auto& c : previews) EXPECT_EQ(feePreview(c.method, c.amount), c.line) << c.amount;
  // The yuan form goes through the same cents, hence 0.32 for 45 yuan and not 0.315.
  EXPECT_DOUBLE_EQ(methodFee(pm("percent", 0.7), 45), 0.32);
  EXPECT_DOUBLE_EQ(methodFee(pm("fixed", 1), 100), 1);
  EXPECT_DOUBLE_EQ(methodFee(std::nullopt, 100), 0);
  // Every amount from one cent to fifty yuan at 0.7 % rounds as integer cents do.
  for (int64_t a = 1; a <= 5000; a++) {
    // 0.7 % is 70 parts in 10000, and adding 5000 before the division rounds a half up. For a =
    // 4500 that is 320000 / 10000 = 32.
    EXPECT_EQ(methodFeeCents(pm("percent", 0.7), a), (a * 70 + 5000) / 10000) << a;
  }
}

// ---- The model against the recording shop ----

account::Affiliate affiliate(std::string code) {
  account::Affiliate a;
  a.InviteCode = std::move(code);
  a.Clicks = 12;
  a.Signups = 3;
  a.ConversionRate = 25;
  return a;
}

account::Withdrawal withdrawal(std::string status) {
  account::Withdrawal w;
  w.Amount = "50.00";
  w.Method = "alipay";
  w.Status = std::move(status);
  return w;
}

// The handlers read the members below at each call, so a case changes the shop's answers between
// loads by setting code, base or a failure. Left as they are, the whole load succeeds.
class WalletModel : public ::testing::Test {
 protected:
  WalletModel() {
    auto& s = t.shop();
    s.affiliate = [this]() -> internal::Result<account::Affiliate> {
      if (affFail) return internal::Fail(*affFail);
      return affiliate(code);
    };
    s.inviteBase = [this]() -> internal::Result<std::string> {
      if (base.empty()) return internal::Fail("未配置推广域名");
      return base;
    };
    s.balance = [this]() -> internal::Result<account::Balance> {
      if (balFail) return internal::Fail(*balFail);
      account::Balance b;
      b.Balance = "500.00";
      b.WithdrawMinAmount = "100.00";
      return b;
    };
    s.withdrawals = [this]() -> internal::Result<std::vector<account::Withdrawal>> {
      if (wdFail) return internal::Fail("网络错误：超时");
      return std::vector<account::Withdrawal>{withdrawal("pending"), withdrawal("processed")};
    };
  }
  // The order matters: m is bound to the model inside t, so t has to be built first. The
  // constructor body runs after these members have their values.
  Harness t;
  Model& m = *t.m;
  std::string code = "ab c", base = "https://a.example";
  std::optional<internal::Error> affFail, balFail;
  bool wdFail = false;
};

// The harness runs the requests at once but holds their replies until drain, which is why the
// whole call log is there while loading is still true. Later cases use this gap to look at the
// busy state.
TEST_F(WalletModel, LoadSequenceOrderAndResults) {
  m.openInvite();
  EXPECT_EQ(m.page, Page::Invite);
  EXPECT_TRUE(m.invite.loading);
  EXPECT_EQ(t.shop().calls.all(), (std::vector<std::string>{"Affiliate", "InviteBase", "Balance", "Withdrawals"}));
  t.posts.drain();
  EXPECT_FALSE(m.invite.loading);
  EXPECT_TRUE(m.invite.loaded);
  EXPECT_EQ(m.invite.link, "https://a.example/aff.php?aff=ab+c");
  ASSERT_TRUE(m.invite.balance);
  EXPECT_EQ(m.invite.balance->Balance, "500.00");
  EXPECT_EQ(m.invite.withdrawals.size(), 2u);
  EXPECT_EQ(m.invite.wdLoadErr, "");

  // Loaded: the invitation page does not load again, the wallet page does on every visit.
  t.shop().calls.clear();
  m.openInvite();
  EXPECT_TRUE(t.shop().calls.all().empty());
  m.openWallet();
  EXPECT_EQ(m.page, Page::Wallet);
  EXPECT_EQ(t.shop().calls.count("Affiliate"), 1);
  m.openWallet();  // still loading: no second sequence
  EXPECT_EQ(t.shop().calls.count("Affiliate"), 1);
  t.posts.drain();
}

TEST_F(WalletModel, FailuresOfEachStep) {
  // The base failing leaves the link empty; the withdrawals failing says so in their tab.
  base.clear();
  // Neither failure stops the load: loaded still becomes true, and of the two just the withdrawals
  // leave a message.
  wdFail = true;
  m.loadInvite();
  t.posts.drain();
  EXPECT_TRUE(m.invite.loaded);
  EXPECT_EQ(m.invite.link, "");
  EXPECT_TRUE(m.invite.withdrawals.empty());
  EXPECT_EQ(m.invite.wdLoadErr, "提现记录加载失败：网络错误：超时");

  // The balance failing fails the whole load and keeps the old data; Withdrawals is not asked.
  t.shop().calls.clear();
  // Balance comes third in the sequence, so InviteBase is still asked. The reason passes through
  // sessionErr, and the expectation calls the same function instead of repeating its text.
  balFail = internal::Error(account::ErrLoginExpired);
  m.loadInvite();
  EXPECT_EQ(t.shop().calls.all(), (std::vector<std::string>{"Affiliate", "InviteBase", "Balance"}));
  t.posts.drain();
  EXPECT_EQ(m.invite.err, Model::sessionErr(account::ErrLoginExpired));
  EXPECT_TRUE(m.invite.aff.has_value());

  // The affiliate failing asks nothing further; a later success clears the error.
  t.shop().calls.clear();
  affFail = internal::Error("网络错误：断开");
  m.loadInvite();
  EXPECT_EQ(m.invite.err, "");  // cleared when the load starts
  EXPECT_EQ(t.shop().calls.all(), (std::vector<std::string>{"Affiliate"}));
  t.posts.drain();
  EXPECT_EQ(m.invite.err, "网络错误：断开");
  affFail.reset();
  balFail.reset();
  wdFail = false;
  base = "https://a.example";
  m.loadInvite();
  t.posts.drain();
  EXPECT_EQ(m.invite.err, "");
  EXPECT_EQ(m.invite.wdLoadErr, "");
  EXPECT_EQ(m.invite.withdrawals.size(), 2u);
}

TEST_F(WalletModel, WithdrawalSubmitsOnceAndReloads) {
  m.loadInvite();
  t.posts.drain();
  std::optional<internal::Error> fail;
  // The handler captures fail by reference, so the same one refuses first and accepts after
  // fail.reset().
  t.shop().withdraw = [&](const account::WithdrawalRequest&) -> internal::Result<account::Withdrawal> {
    if (fail) return internal::Fail(*fail);
    return withdrawal("pending");
  };
  m.invite.showWithdraw = true;
  // 99 lies below the fixture's minimum of 100.00, so checkWithdraw rejects it and the shop is not
  // asked.
  m.invite.wdAmount = "99";
  m.invite.wdName = "张三";
  m.invite.wdAcc = "user@example.com";
  t.shop().calls.clear();
  m.submitWithdraw();
  EXPECT_EQ(m.invite.wdErr, "低于最低提现金额 ¥100.00");
  EXPECT_TRUE(t.shop().calls.all().empty());

  m.invite.wdAmount = "120";
  fail = internal::Error("提现暂不可用");
  m.submitWithdraw();
  EXPECT_TRUE(m.invite.wdBusy);
  EXPECT_EQ(m.invite.wdErr, "");
  m.submitWithdraw();  // busy: harmless
  // One entry after two submissions shows that wdBusy blocks the second; a doubled request would
  // be a second withdrawal.
  EXPECT_EQ(t.shop().calls.all(), (std::vector<std::string>{"Withdraw 120 alipay 张三 user@example.com"}));
  t.posts.drain();
  EXPECT_FALSE(m.invite.wdBusy);
  EXPECT_EQ(m.invite.wdErr, "提现暂不可用");
  EXPECT_TRUE(m.invite.showWithdraw);
  EXPECT_EQ(m.invite.wdAmount, "120");

  fail.reset();
  t.shop().calls.clear();
  m.submitWithdraw();
  t.posts.drain();  // the withdrawal, then the reload it starts
  t.posts.drain();
  // Success closes and empties the sheet, puts the wallet on the withdrawals tab and leaves its
  // note there. The Affiliate call below shows that the reload ran.
  EXPECT_FALSE(m.invite.showWithdraw);
  EXPECT_EQ(m.invite.wdAmount, "");
  EXPECT_EQ(m.invite.wdName, "");
  EXPECT_EQ(m.invite.wdAcc, "");
  EXPECT_EQ(m.invite.wdMethod, 0);
  EXPECT_EQ(m.wallet.tab, "wd");
  EXPECT_EQ(m.wallet.msg, "提现申请已提交，审核通过后到账");
  EXPECT_EQ(t.shop().calls.count("Affiliate"), 1);
}

// Follows one recharge from the sheet to the paid dialog: load the methods, choose one, submit,
// pay, leave. The handlers hold loads, fail, list and order by reference, so the steps can change
// the answers midway.
TEST_F(WalletModel, RechargeMethodsAndPayment) {
  int loads = 0;
  std::vector<account::PaymentMethod> list(2);
  list[0].UUID = "pm-1";
  list[1].UUID = "pm-2";
  std::optional<internal::Error> fail = internal::Error("网络错误：超时");
  t.shop().paymentMethods = [&]() -> internal::Result<std::vector<account::PaymentMethod>> {
    loads++;
    if (fail) return internal::Fail(*fail);
    return list;
  };
  m.wallet.msg = "old";
  m.openRecharge();
  EXPECT_TRUE(m.wallet.recharge);
  EXPECT_EQ(m.wallet.rcAmt, "100");
  EXPECT_EQ(m.wallet.msg, "");
  EXPECT_TRUE(m.wallet.methodsOn);
  t.posts.drain();
  EXPECT_EQ(m.wallet.methodErr, "网络错误：超时");
  // The list is still empty: reopening tries again, and the first method is chosen.
  fail.reset();
  m.openRecharge();
  t.posts.drain();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(m.wallet.methodErr, "");
  // rcPay was empty until now, so the first UUID is taken; the failed load before had left it
  // alone.
  EXPECT_EQ(m.wallet.rcPay, "pm-1");
  m.wallet.rcAmt = "250";
  m.openRecharge();  // loaded: not fetched again, the amount starts over
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(m.wallet.rcAmt, "100");

  // A held UUID that the list lacks finds no method.
  m.wallet.rcPay = "gone";
  m.submitRecharge();
  EXPECT_EQ(m.wallet.rcErr, "请选择付款方式");
  m.wallet.rcPay = "pm-2";
  // The blanks have to be gone in the logged request, while the label shows two decimals: 4550
  // cents become "45.50".
  m.wallet.rcAmt = " 45.5 ";
  account::Order order;
  order.OutTradeNo = "R1";
  order.Status = "pending";
  order.PayURL = "https://pay.example/R1";
  t.shop().recharge = [&](std::string_view, std::string_view) -> internal::Result<account::Order> { return order; };
  // The payment flow reads the order once and finds it paid.
  m.buy.pollWait = [](std::chrono::milliseconds) {};
  // The order answers "paid" at its first reading, so the flow ends after one request, and
  // pollWait, replaced by an empty function, costs no time.
  t.shop().order = [&](std::string_view) -> internal::Result<account::Order> {
    account::Order paid = order;
    paid.Status = "paid";
    return paid;
  };
  m.submitRecharge();
  EXPECT_TRUE(m.wallet.rcBusy);
  m.submitRecharge();
  EXPECT_EQ(t.shop().calls.count("Recharge"), 1);
  EXPECT_EQ(t.shop().calls.all().back(), "Recharge 45.5 pm-2");
  // Set between the request and its reply, so that the expectation after drain shows the reply
  // clearing it.
  m.buy.vas = true;
  t.posts.drain();
  EXPECT_FALSE(m.wallet.rcBusy);
  EXPECT_FALSE(m.wallet.recharge);
  EXPECT_FALSE(m.buy.vas);
  // Lets the replies of the payment that the first drain started come in.
  t.posts.drain();
  EXPECT_TRUE(m.buy.recharge);
  EXPECT_EQ(t.shop().calls.count("Order R1"), 1);
  EXPECT_EQ(m.buy.done, "余额充值 ¥45.50");

  // Leaving the paid dialog of a recharge lands on the wallet and reloads it.
  t.shop().calls.clear();
  m.leavePaid();
  EXPECT_EQ(m.page, Page::Wallet);
  EXPECT_EQ(t.shop().calls.count("Affiliate"), 1);
}

// Both loads are started under the first address and their replies are still queued when ShowMain
// switches to the second. The recharge callback compares the address it captured with the model's
// and returns, so the old list is not applied.
TEST_F(WalletModel, RepliesForAnotherAccountAreDropped) {
  backend::Service svc;
  m.Email = "a@example.com";
  m.loadInvite();
  t.shop().paymentMethods = [] {
    account::PaymentMethod pm;
    pm.UUID = "pm-a";
    return std::vector<account::PaymentMethod>{pm};
  };
  m.openRecharge();
  m.ShowMain(svc, "b@example.com");  // the other account's state starts over
  t.posts.drain();
  EXPECT_FALSE(m.invite.loaded);
  EXPECT_FALSE(m.invite.aff);
  EXPECT_TRUE(m.wallet.methods.empty());
  // An empty rcPay shows that the late list did not choose "pm-a" either.
  EXPECT_EQ(m.wallet.rcPay, "");
  // Its own load is applied.
  m.loadInvite();
  t.posts.drain();
  EXPECT_TRUE(m.invite.loaded);
}

// ShowLogin has to close both sheets; an open one would otherwise meet the next account with the
// old one's input.
TEST_F(WalletModel, SignOutClosesTheSheets) {
  m.invite.showWithdraw = true;
  m.invite.wdAmount = "60";
  m.wallet.recharge = true;
  m.ShowLogin("");
  EXPECT_FALSE(m.invite.showWithdraw);
  EXPECT_FALSE(m.wallet.recharge);
  t.posts.drain();
}

}  // namespace
}  // namespace gui
