#pragma once
// The order history: the pages of the account's orders as the service lists them, and the order
// shown in the detail sheet. Its operations are Model's (orders.cpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/orders.h"

namespace gui {

// Orders asked for per page.
inline constexpr int64_t ordersPageSize = 20;

struct ordersState {
  bool loading = false;  // page 1 is being loaded
  bool loaded = false;   // at least one page arrived; stays on so reloads keep the table
  bool more = false;     // a further page is being loaded
  std::string err;       // why the last load of page 1 (or the first load) failed
  std::vector<account::OrderHistory> list;  // in the order received, pages appended
  int64_t total = 0;     // as the service reported it
  int64_t page = 0;      // the last page that arrived
  int64_t seq = 0;       // the latest request; older results are dropped
  // The order in the detail sheet: a copy, since a reload of page 1 replaces list while the sheet
  // stays open.
  std::optional<account::OrderHistory> view;
};

}  // namespace gui
