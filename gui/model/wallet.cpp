// The recharge sheet's amount arithmetic in integer cents, and the recharge request.
#include <limits>

#include "account/quote.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

namespace {

// Exactly two decimals.
std::string centsText(int64_t cents) {
  // Negating after the cast to unsigned keeps the magnitude defined even for the smallest int64_t,
  // whose signed negation would overflow. For -1250 it is 1250, printed as "-12.50".
  uint64_t mag = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  return internal::Sprintf("%s%d.%02d", cents < 0 ? "-" : "", mag / 100, mag % 100);
}

// In cents: 1 yuan and 10000 yuan, both allowed, since checkRecharge rejects only what lies beyond
// them.
constexpr int64_t minRecharge = 100, maxRecharge = 1000000;

}  // namespace

std::string decimalOnly(std::string_view text) {
  std::string out;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      out += c;
    } else if (c == '.' && !point) {
      out += c;
      point = true;
    }
  }
  return out;
}

int64_t rechargeCents(std::string_view text) {
  std::string_view s = trimSpace(text);
  size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot), frac = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  // A point has to be followed by one or two characters, and the part before it may not be empty,
  // so "12." and ".5" give 0.
  if (whole.empty() || (dot != std::string_view::npos && (frac.empty() || frac.size() > 2))) return 0;
  // Divided by 1000, the limit leaves room for the next digit of the loop as well as for the later
  // factor 100 and up to 99 cents of fraction.
  constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1000;
  int64_t cents = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return 0;
    cents = cents * 10 + (c - '0');
    if (cents > limit) return 0;
  }
  cents *= 100;
  // The first decimal weighs ten cents and the second one: "7.1" gives 700 + 10 = 710.
  int64_t scale = 10;
  for (char c : frac) {
    if (c < '0' || c > '9') return 0;
    cents += (c - '0') * scale;
    scale /= 10;
  }
  return cents;
}

double rechargeYuan(std::string_view text) { return double(rechargeCents(text)) / 100; }

int64_t methodFeeCents(const std::optional<account::PaymentMethod>& method, int64_t amountCents) {
  if (!method) return 0;
  return account::FeeCents(amountCents, *method);
}

double methodFee(const std::optional<account::PaymentMethod>& method, double yuan) {
  return double(methodFeeCents(method, account::Cents(yuan))) / 100;
}

std::string feePreview(const std::optional<account::PaymentMethod>& method, std::string_view amount) {
  int64_t a = rechargeCents(amount);
  if (a <= 0) return "请输入充值金额";
  // The fee comes on top of the payment; the credited amount stays a.
  int64_t f = methodFeeCents(method, a);
  return "支付手续费 ¥" + centsText(f) + "，实付 ¥" + centsText(a + f) + "。充值到账仍为 ¥" + centsText(a);
}

std::string checkRecharge(std::string_view amount, bool methodFound) {
  int64_t a = rechargeCents(amount);
  if (a <= 0) return "请输入正确的金额（最多两位小数）";
  if (a < minRecharge) return "充值金额至少 1 元";
  if (a > maxRecharge) return "单笔充值不超过 10000 元";
  if (!methodFound) return "请选择付款方式";
  return "";
}

std::optional<account::PaymentMethod> Model::rechargeMethod() const {
  for (const auto& pm : wallet.methods) {
    if (pm.UUID == wallet.rcPay) return pm;
  }
  return std::nullopt;
}

void Model::openRecharge() {
  wallet.recharge = true;
  wallet.rcAmt = "100";
  wallet.rcErr.clear();
  wallet.msg.clear();
  // A failed load leaves the list empty, so the next opening asks again; a filled list or a
  // running request is left alone.
  if (!wallet.methods.empty() || wallet.methodsOn) return;
  wallet.methodsOn = true;
  wallet.methodErr.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post, email = Email] {
    auto r = shop->PaymentMethods();
    post([r = std::move(r), email](Model& m) {
      // Another account's state was reset meanwhile; its sheet loads its own list.
      if (m.Email != email) return;
      auto& w = m.wallet;
      w.methodsOn = false;
      if (!r) {
        w.methodErr = sessionErr(r.error());
        return;
      }
      w.methods = *r;
      // An earlier choice is kept even if the new list lacks it; rechargeMethod then finds nothing
      // and checkRecharge asks for a method.
      if (w.rcPay.empty() && !w.methods.empty()) w.rcPay = w.methods.front().UUID;
    });
  });
}

void Model::submitRecharge() {
  if (wallet.rcBusy) return;
  // Trimmed once here, so the shop receives the same text that was checked.
  std::string amount(trimSpace(wallet.rcAmt));
  std::string err = checkRecharge(amount, rechargeMethod().has_value());
  if (!err.empty()) {
    wallet.rcErr = err;
    return;
  }
  auto shop = B->Shop();
  wallet.rcBusy = true;
  wallet.rcErr.clear();
  auto post = resultPost();
  std::string label = "余额充值 ¥" + centsText(rechargeCents(amount));
  Go([shop, post, amount, pay = wallet.rcPay, label, email = Email] {
    auto r = shop->Recharge(amount, pay);
    post([r = std::move(r), label, email](Model& m) {
      // An order of the account that signed out is not paid in another's window.
      if (m.Email != email) return;
      m.wallet.rcBusy = false;
      if (!r) {
        m.wallet.rcErr = sessionErr(r.error());
        return;
      }
      // The sheet closes and the flags change before startPayment, so that the payment starts
      // already marked as a recharge.
      m.wallet.recharge = false;
      m.buy.vas = false;
      m.buy.recharge = true;
      m.startPayment(*r, label);
    });
  });
}

}  // namespace gui
