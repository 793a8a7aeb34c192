#pragma once
// Invitations and the wallet records they are loaded with: the invitation record and link, the
// wallet, its withdrawals, and the withdrawal sheet's input. The load is Model::loadInvite
// (invite.cpp); the texts below are plain functions of the records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/api.h"

namespace gui {

struct inviteState {
  bool loading = false;
  bool loaded = false;
  std::string err;  // why the last load failed; cleared when one starts
  std::optional<account::Affiliate> aff;
  std::string link;  // empty when no link could be made
  std::optional<account::Balance> balance;
  std::vector<account::Withdrawal> withdrawals;  // in the service's order
  // Set when the last successful load could not read the withdrawals, so the list shows why instead
  // of an empty history.
  std::string wdLoadErr;
  // The withdrawal sheet.
  bool showWithdraw = false;
  std::string wdAmount;
  int wdMethod = 0;  // 0 Alipay, 1 USDT on TRON (TRC20)
  std::string wdName;
  std::string wdAcc;  // the Alipay account or the TRC20 address: switching keeps what was typed
  bool wdBusy = false;
  std::string wdErr;
};

// How a text is coloured; the screens pick the palette's colour.
enum class Tone { Text, Success, Warn, Danger };

// base + "/aff.php?aff=" + the code as a query component; empty when either is empty.
std::string inviteLink(std::string_view base, std::string_view code);
// The percentage in its shortest form: 12.5 → "12.5%", 40 → "40%".
std::string conversionRate(double rate);

// A balance movement's amount: negative ones as received, others with "+" in front; " 元" after both.
struct movement {
  std::string text;
  Tone tone = Tone::Text;
};
movement movementAmount(std::string_view amount);
// The remark trimmed, else the word for the kind (the kind itself when it has none).
std::string balanceNote(const account::BalanceEntry& entry);

// "USDT-TRC20", "支付宝", or for another method its own text ("—" when empty).
std::string withdrawMethodWord(std::string_view method);
struct statusWord {
  std::string text;
  Tone tone = Tone::Warn;
};
statusWord withdrawStatus(std::string_view status);
// The minimum withdrawal for the empty list's hint: "100" without a record or a minimum.
std::string withdrawMinimum(const std::optional<account::Balance>& balance);

// A text that reads as a number where the wallet's limits are compared: an optional "-" and a plain
// decimal (ASCII digits and at most one point, at least one digit); no blanks, exponents, "nan",
// "inf" or hex.
std::optional<double> plainNumber(std::string_view text);
// The withdrawal to send for the sheet's input, or the first failing check's message.
struct withdrawCheck {
  std::string err;
  account::WithdrawalRequest req;
};
withdrawCheck checkWithdraw(const inviteState& st);
// A TRC20 address: "T" and 33 Base58 characters that decode to 25 bytes of version 0x41 whose last 4
// bytes are the first 4 of the double SHA-256 of the other 21.
bool validTRC20(std::string_view address);

}  // namespace gui
