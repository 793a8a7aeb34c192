#pragma once
// The store: the plan catalogue and the state every purchase shares (operations: store.cpp).
#include <cstdint>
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
};

// Store helpers.
std::vector<std::string> planCategories(const std::vector<account::Category>& categories,
                                        const std::vector<account::Plan>& buyable);
std::vector<account::DeviceOption> sortedDevices(const std::vector<account::DeviceOption>& options);
std::optional<account::DeviceOption> includedDevice(const std::vector<account::DeviceOption>& options);

}  // namespace gui
