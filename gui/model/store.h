#pragma once
// The store: the plan catalogue and the state every purchase shares (operations: store.cpp).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "account/catintro.h"
#include "account/orders.h"
#include "account/plandesc.h"

namespace gui {

// The plan catalogue and the state every purchase shares.
struct buyState {
  bool loading = false;
  bool loaded = false;
  std::string err;
  std::vector<std::string> categories;
  std::map<std::string, account::PlanDesc> descs;        // by plan UUID, parsed on demand
  std::map<std::string, account::CategoryIntro> intros;  // by category name, the non-empty ones
  std::vector<account::Plan> plans;  // buyable, in the order received
  std::vector<account::Plan> all;    // every plan as received
  std::vector<account::PaymentMethod> methods;
  std::string balance;
  int64_t cat = 0;
  bool checkout = false;
  bool couponOpen = false;
  std::string plan, cycle, device;  // the selection, by UUID
  std::string payment;              // chosen payment method UUID
  std::string coupon;
  std::optional<account::Quote> quote;
  std::string quoteErr;
  bool quoting = false;
  bool useBalance = false;
  bool ordering = false;
  std::optional<account::Order> order;  // the order being paid
  std::string orderLabel;
  bool vas = false;
  std::string done;  // label of the order just paid
  bool recharge = false;
  std::string orderErr;
  bool polling = false;
  int64_t pollSeq = 0;
  int64_t loadSeq = 0;                    // generation of the catalogue load
  int64_t quoteSeq = 0;                   // generation of the coupon quote
  std::string quotedCode;                 // the code the held quote was asked for
  std::chrono::system_clock::time_point pollFrom{};  // when the running poll began
  bool pollStale = false;                 // the poll gave up unpaid after pollLimit
  std::string pollErr;                    // why the poll stopped early (an expired session)
  // The poll's pause between reads and its time limit; tests shorten both.
  std::function<void(std::chrono::milliseconds)> pollWait;
  std::chrono::milliseconds pollLimit = std::chrono::minutes(30);
};

// The status poll reads the order this often.
inline constexpr std::chrono::milliseconds payPollEvery{3000};

// A fresh record for another account; the generations move on so that a result of the old account's
// loads and poll is dropped, and the test hooks stay.
void resetBuy(buyState& buy);

// Store helpers.
std::vector<std::string> planCategories(const std::vector<account::Category>& categories,
                                        const std::vector<account::Plan>& buyable);
std::vector<account::DeviceOption> sortedDevices(const std::vector<account::DeviceOption>& options);
std::optional<account::DeviceOption> includedDevice(const std::vector<account::DeviceOption>& options);

// The selection resolved against the buyable plans; each part absent when not found.
struct planChoice {
  std::optional<account::Plan> plan;
  std::optional<account::Cycle> cycle;
  std::optional<account::DeviceOption> device;
};

// Decimal yuan text to cents; unreadable, non-finite or absurd text reads as 0.
int64_t yuanCents(std::string_view text);
// "已使用优惠码，套餐费用打 8.5 折" when the paid share is a whole multiple of 5 % from 5 to 95 %, else
// "已使用优惠码，立减 ¥15".
std::string couponAppliedText(const account::Quote& quote);
// The quote error in the user's words: unknown codes, and a code for another cycle named by it.
std::string couponErrText(const std::string& err, const std::string& code, const account::Plan* plan,
                          const account::PlanDesc* desc);
// The checkout's device surcharge: months (at least 1) × the monthly price, saturating.
int64_t deviceCents(const account::Cycle& cycle, const account::DeviceOption& option);

// "手续费（0.6%）" for a percent fee above 0, else "手续费".
std::string feeLineLabel(const std::optional<account::PaymentMethod>& method);
// A method's fee caption: "手续费 0.6%", "手续费 ¥1.00" or empty.
std::string feeLabel(const account::PaymentMethod& method);
// Plain decimal yuan with two decimals (0.6 → "0.60"), through cents.
std::string yuan(double value);
// Whether a pay page address may be opened: absolute http or https with a host. Anything else (a
// file: address, a UNC path, a bare word) could start a program instead of the browser.
bool safePayURL(std::string_view address);

}  // namespace gui
