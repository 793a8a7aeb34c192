#pragma once
// The wallet page's own state and the recharge sheet's amount arithmetic, in integer cents.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/orders.h"
#include "gui/records.h"

namespace gui {

struct walletState {
  std::string tab;  // "" the balance log, "wd" the withdrawals
  std::string msg;  // a success note under the balance card
  bool recharge = false;  // the recharge sheet is open
  std::string rcAmt;
  std::string rcPay;  // the chosen payment method's UUID; kept between openings
  bool rcBusy = false;
  std::string rcErr;
  std::vector<account::PaymentMethod> methods;
  std::string methodErr;
  bool methodsOn = false;
  Time copiedUntil{};  // the invitation page's copy button reads "已复制" until then
};

// Every ASCII digit and the first "." in order; everything else dropped.
std::string decimalOnly(std::string_view text);
// The trimmed text as cents when it is digits with at most two decimals, else 0 (also beyond the
// 64-bit range).
int64_t rechargeCents(std::string_view text);
// rechargeCents in yuan.
double rechargeYuan(std::string_view text);
// The method's fee on an amount in cents: fixed, or the percentage rounded to whole cents.
int64_t methodFeeCents(const std::optional<account::PaymentMethod>& method, int64_t amountCents);
// methodFeeCents of the amount's cents, in yuan.
double methodFee(const std::optional<account::PaymentMethod>& method, double yuan);
// The line under the payment methods.
std::string feePreview(const std::optional<account::PaymentMethod>& method, std::string_view amount);
// The first failing check of a recharge of the amount text, or empty.
std::string checkRecharge(std::string_view amount, bool methodFound);

}  // namespace gui
