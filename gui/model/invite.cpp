// Invitations and the wallet: the one load sequence behind both pages, the withdrawal request, and
// the texts the pages show for the records.
#include "gui/account/timetext.h"
#include "gui/kit/patterns.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "internal/decimal.h"
#include "internal/format.h"
#include "internal/sha256.h"
#include "internal/utf8.h"

namespace gui {

namespace {

// Code points of a text; a byte that is not valid UTF-8 counts as one.
size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); n++) {
    uint32_t cp = 0;
    size_t len = internal::utf8::Decode(s, i, cp);
    // Moving on by at least one byte keeps the loop finite on broken input.
    i += len ? len : 1;
  }
  return n;
}

constexpr std::string_view base58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Each result starts as a success with empty values, so a call that was skipped does not read as a
// failure of its own.
struct loadResult {
  internal::Result<account::Affiliate> aff = account::Affiliate{};
  internal::Result<account::Balance> balance = account::Balance{};
  internal::Result<std::vector<account::Withdrawal>> withdrawals = std::vector<account::Withdrawal>{};
  std::string base;
};

}  // namespace

std::string inviteLink(std::string_view base, std::string_view code) {
  if (base.empty() || code.empty()) return "";
  return account::InviteLink(base, code);
}

std::string conversionRate(double rate) {
  return internal::Sprintf("%g%%", rate);
}

// Only the first byte decides: "-5.00" becomes "-5.00 元" in the plain tone, "12.00" becomes
// "+12.00 元" in the success tone. Zero and empty amounts also get the "+".
movement movementAmount(std::string_view amount) {
  if (!amount.empty() && amount[0] == '-') return {std::string(amount) + " 元", Tone::Text};
  return {"+" + std::string(amount) + " 元", Tone::Success};
}

std::string balanceNote(const account::BalanceEntry& e) {
  std::string_view remark = trimSpace(e.Remark);
  if (!remark.empty()) return std::string(remark);
  static const std::pair<std::string_view, std::string_view> words[] = {
      {"admin", "余额调整"},          {"refund", "退款"},
      {"payment", "余额支付"},        {"recharge", "余额充值"},
      {"withdraw", "余额提现"},       {"affiliate", "推广奖励"},
      {"payment_void", "余额支付退回"}, {"recharge_void", "余额充值退回"},
      {"withdraw_void", "提现退回"},  {"affiliate_void", "推广奖励退回"},
  };
  for (const auto& [kind, word] : words) {
    if (e.Kind == kind) return std::string(word);
  }
  return e.Kind;
}

std::string withdrawMethodWord(std::string_view method) {
  if (method == "usdt_trc20") return "USDT-TRC20";
  if (method == "alipay") return "支付宝";
  // Calling an unknown payout route Alipay would tell the user where money went that did not.
  return method.empty() ? "—" : std::string(method);
}

statusWord withdrawStatus(std::string_view status) {
  if (status == "pending") return {"审核中", Tone::Warn};
  if (status == "paying") return {"打款中", Tone::Warn};
  if (status == "processed") return {"已到账", Tone::Success};
  if (status == "returned") return {"已退回", Tone::Danger};
  // An unknown status shows its own text in the waiting tone, so it never looks settled.
  return {std::string(status), Tone::Warn};
}

std::string withdrawMinimum(const std::optional<account::Balance>& balance) {
  if (!balance || balance->WithdrawMinAmount.empty()) return "100";
  return trimYuan(balance->WithdrawMinAmount);
}

std::optional<double> plainNumber(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && body[0] == '-') body.remove_prefix(1);
  // The sign is dropped just for this test, and ParseDecimal still gets the full text, so "-5"
  // stays negative. A lone "." has no digit and is refused separately.
  if (body.empty() || decimalOnly(body) != body || body == ".") return std::nullopt;
  return internal::ParseDecimal(text);
}

bool validTRC20(std::string_view a) {
  if (a.size() != 34 || a[0] != 'T') return false;
  // Big-endian base-256 digits of the base-58 number.
  uint8_t bytes[25] = {};
  for (char c : a) {
    size_t v = base58.find(c);
    if (v == std::string_view::npos) return false;
    unsigned carry = unsigned(v);
    // Multiplies the whole number by 58 and adds the new digit, lowest byte first. "T" has the
    // digit value 26, so bytes[24] becomes 26; a following "1" (digit 0) gives 26 * 58 = 1508,
    // stored as 228 in bytes[24] with 5 carried into bytes[23].
    for (int i = 24; i >= 0; i--) {
      carry += unsigned(bytes[i]) * 58;
      bytes[i] = uint8_t(carry & 0xFF);
      carry >>= 8;
    }
    if (carry != 0) return false;  // more than 25 bytes
  }
  if (bytes[0] != 0x41) return false;
  // The hash covers the first 21 bytes only; the last 4 are the checksum it is compared with. The
  // second hash takes the raw digest bytes of the first, not their hex text.
  auto once = internal::Sha256(std::string_view(reinterpret_cast<const char*>(bytes), 21));
  auto twice = internal::Sha256(std::string_view(reinterpret_cast<const char*>(once.data()), once.size()));
  for (int i = 0; i < 4; i++) {
    if (twice[size_t(i)] != bytes[21 + i]) return false;
  }
  return true;
}

// Checks run from the form of the input to the account's limits, and the first failure ends them.
// A failed check still returns the request filled in so far, so callers must test err before they
// use req.
withdrawCheck checkWithdraw(const inviteState& st) {
  withdrawCheck out;
  auto& r = out.req;
  r.Amount = std::string(trimSpace(st.wdAmount));
  r.Account = std::string(trimSpace(st.wdAcc));
  bool alipay = st.wdMethod == 0;
  r.Method = alipay ? "alipay" : "usdt_trc20";
  if (alipay) r.AccountName = std::string(trimSpace(st.wdName));
  auto fail = [&out](std::string text) {
    out.err = std::move(text);
    return out;
  };
  // Zero passes the pattern but is no withdrawal.
  if (!amountPattern.matches(r.Amount) || r.Amount.find_first_not_of("0.") == std::string::npos) {
    return fail("请输入正确的金额（最多两位小数）");
  }
  // The limit counts code points, not bytes: a name of three Chinese characters is 9 bytes in
  // UTF-8 but counts as 3.
  if (alipay && (r.AccountName.empty() || codePoints(r.AccountName) > 32)) return fail("请输入支付宝实名");
  if (alipay && !alipayAccountPattern.matches(r.Account)) return fail("支付宝账号格式不正确");
  // A typo in an address sends the money to nobody: the checksum catches it.
  if (!alipay && !validTRC20(r.Account)) return fail("TRC20 地址格式不正确");
  // Limits apply only where they are known: without a loaded balance, or with a limit that does
  // not read as a number, the check is skipped and the service decides. Comparing as numbers makes
  // "100" meet a minimum of "100.00".
  if (st.balance) {
    double amount = internal::ParseDecimal(r.Amount).value_or(0);
    auto min = plainNumber(st.balance->WithdrawMinAmount);
    if (min && amount < *min) return fail("低于最低提现金额 ¥" + st.balance->WithdrawMinAmount);
    auto have = plainNumber(st.balance->Balance);
    if (have && amount > *have) return fail("余额不足");
  }
  return out;
}

void Model::loadInvite() {
  invite.loading = true;
  invite.err.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  // The worker gets copies and never touches the model; everything it learns travels in r and is
  // applied inside the posted function. The email is captured now to tell later whose reply this
  // is.
  Go([shop, post, email = Email] {
    loadResult r;
    r.aff = shop->Affiliate();
    if (r.aff) {
      // A missing base is not a load failure: it becomes empty, and inviteLink() then gives an
      // empty link.
      r.base = shop->InviteBase().value_or("");
      r.balance = shop->Balance();
    }
    if (r.aff && r.balance) r.withdrawals = shop->Withdrawals();
    post([r = std::move(r), email](Model& m) {
      // Another account signed in meanwhile: its state was reset and this reply is not its own.
      if (m.Email != email) return;
      auto& st = m.invite;
      st.loading = false;
      // The invitation record and the balance are both required. On failure the records and the
      // loaded flag of an earlier load stay as they were, and only err changes.
      if (!r.aff || !r.balance) {
        st.err = sessionErr(!r.aff ? r.aff.error() : r.balance.error());
        return;
      }
      st.loaded = true;
      st.aff = *r.aff;
      st.balance = *r.balance;
      // Withdrawals are optional: if they fail, the rest still loads, the list is emptied and
      // wdLoadErr says why.
      st.withdrawals = r.withdrawals ? *r.withdrawals : std::vector<account::Withdrawal>{};
      st.wdLoadErr = r.withdrawals ? "" : "提现记录加载失败：" + sessionErr(r.withdrawals.error());
      st.link = inviteLink(r.base, st.aff->InviteCode);
    });
  });
}

void Model::openInvite() {
  page = Page::Invite;
  // Records that were loaded once are shown again without a request, whereas openWallet() asks
  // anew on each visit unless a load is running.
  if (!invite.loaded && !invite.loading) loadInvite();
}

void Model::openWallet() {
  page = Page::Wallet;
  if (!invite.loading) loadInvite();
}

void Model::submitWithdraw() {
  if (invite.wdBusy) return;
  withdrawCheck c = checkWithdraw(invite);
  if (!c.err.empty()) {
    invite.wdErr = c.err;
    return;
  }
  // Set before the work starts, so a second click returns at the top instead of sending the
  // withdrawal twice.
  invite.wdBusy = true;
  invite.wdErr.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post, req = c.req, email = Email] {
    auto r = shop->Withdraw(req);
    post([r = std::move(r), email](Model& m) {
      if (m.Email != email) return;
      m.invite.wdBusy = false;
      // A refusal leaves the sheet open with its input, so the user can correct it and send again.
      if (!r) {
        m.invite.wdErr = sessionErr(r.error());
        return;
      }
      m.invite.showWithdraw = false;
      m.invite.wdAmount.clear();
      m.invite.wdName.clear();
      m.invite.wdAcc.clear();
      m.wallet.tab = "wd";
      m.wallet.msg = "提现申请已提交，审核通过后到账";
      // Reloads the balance and the withdrawals, which were read before this request was made.
      m.loadInvite();
    });
  });
}

}  // namespace gui
