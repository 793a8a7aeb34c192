#pragma once
// Value-added services: the one dialog slot of the dedicated lines (operations: vas.cpp) and the
// offer helpers of the renewal and upgrade dialogs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "account/vas.h"
#include "gui/records.h"

namespace gui {

// At most one value-added dialog is open; opening replaces the record, closing empties it, both move
// seq on so that a late load of the old dialog is dropped.
struct vasState {
  std::string kind;  // "showip", "rename", "notice", "buy", "renew", "upgrade"; empty: none open
  uint64_t sid = 0;
  Server item;
  std::optional<account::BuyNotice> notice;
  bool loading = false;
  std::string err;
  int64_t seq = 0;
  std::optional<account::VasOffers> offers;
  std::string choice;
  std::optional<account::VasShop> shop;
  int64_t days = 0;
  std::string bandwidth;
  std::string country;
  std::string attr;
  std::map<std::string, int64_t> cart;  // city → quantity
  bool ordering = false;
  std::string orderErr;
};

// The whole number before one or more blanks and "天" ("30 天续费" gives 30); anything else 0.
int64_t choiceDays(const account::VasChoice& c);
// The leading decimal number of the trimmed text in cents; false when it does not begin with one.
std::pair<int64_t, bool> parseYuan(std::string_view text);
// The monthly price of the shortest priced choice; false without one.
std::pair<int64_t, bool> monthlyOf(const account::VasOffers& offers);
// The line's expiry (or now when it has passed) plus that many calendar days.
Time renewedUntil(int64_t days, const Server& s, Time now);
// The upgrade's price explanation for a "每月 +¥…" note, else the fallback.
std::string upgradeNote(const account::VasChoice& c, int64_t days, const std::string& fallback);

}  // namespace gui
