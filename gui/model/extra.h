#pragma once
// Add-ons on the signed-in service: renewal, early traffic reset, extra devices and upgrades. The
// offers below are pure: each works out one kind's choices and prices from the catalogue, the
// service's details and the days left (operations: store_addon.cpp).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/orders.h"
#include "account/quote.h"
#include "account/time.h"

namespace gui {

struct extraState {
  std::string kind;    // "renew", "reset", "devices" or "upgrade"; empty: no add-on dialog open
  std::string target;  // the chosen upgrade target plan
  std::string device;  // the chosen device option
  std::string cycle;   // the chosen renewal cycle
  bool ordering = false;
  std::string err;  // why the last order request failed
  // Raised by every reset and kept across it, so that the answer of an order whose dialog was closed
  // (a sign-out) is dropped.
  int64_t seq = 0;
};

// The record's zero value, with the generation moved on.
void resetExtra(extraState& extra);

// One line of an add-on's price; negative cents are a deduction.
struct extraLine {
  std::string label;
  int64_t cents = 0;
};

// The plan of all with that UUID (the last one on duplicates); nothing for an empty UUID.
const account::Plan* planByUUID(const std::vector<account::Plan>& all, std::string_view uuid);

// "2026/03/09 08:05" in local time.
std::string fullTime(std::chrono::system_clock::time_point t);

// The early reset: its fee.
struct resetOffer {
  int64_t fee = 0;
  std::vector<extraLine> lines;
};
resetOffer resetOfferFor(const account::MyService& svc);

// The renewal: the plan's visible cycles, the chosen one (cycle, or the first), the device fee per
// month, and the price; blocked says why it cannot be ordered.
struct renewOffer {
  std::optional<account::Plan> plan;
  std::vector<account::Cycle> cycles;
  std::string cycle;                   // the chosen cycle's UUID
  std::vector<int64_t> cycleCents;     // the renewal price of each cycle
  int64_t deviceFee = 0;               // per month, for the service's device count
  std::vector<extraLine> lines;
  std::string blocked;
};
renewOffer renewOfferFor(const std::vector<account::Plan>& all, const account::MyService& svc,
                         const std::string& cycle);

// Extra devices for the days left: the larger counts the plan sells, each with its price or why it
// cannot be ordered, and the chosen one (device, or the first).
struct deviceChoice {
  account::DeviceOption option;
  int64_t cents = 0;
  std::string err;
  int64_t monthlyMore = 0;  // its monthly price above the current option's
};
struct devicesOffer {
  std::vector<deviceChoice> options;
  std::string device;  // the chosen option's UUID
  std::vector<extraLine> lines;
  std::string blocked;
};
devicesOffer devicesOfferFor(const std::vector<account::Plan>& all, const account::MyService& svc,
                             const std::string& device, int64_t remain);

// One upgrade target; err not empty: it cannot be chosen, and says why.
struct upgradeChoice {
  account::Plan plan;
  account::UpgradeQuote quote;
  std::string err;
};
std::vector<upgradeChoice> upgradeChoices(const std::vector<account::Plan>& all, const account::MyService& svc,
                                          int64_t remain);

// One device option of the chosen target, with its own quote.
struct upgradeDevice {
  account::DeviceOption option;
  std::optional<account::UpgradeQuote> quote;  // none when it cannot be quoted
  int64_t oneMonth = 0;                        // one month of the option: its price × the target's monthly months
};
struct upgradeOffer {
  std::vector<upgradeChoice> choices;
  int chosen = -1;  // index into choices; -1 when none can be chosen
  std::string target, device;  // the resolved choices to store
  std::vector<upgradeDevice> options;
  std::vector<extraLine> lines;
  std::string blocked;
};
upgradeOffer upgradeOfferFor(const std::vector<account::Plan>& all, const account::MyService& svc,
                             const std::string& target, const std::string& device, int64_t remain);

}  // namespace gui
