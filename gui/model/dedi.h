#pragma once
// Dedicated lines: the node column's "dedi" tab, remarks and the IP reveal (operations: dedi.cpp), and
// the shop's cart and settlement (dedi_cart.cpp).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/vas.h"
#include "gui/records.h"
#include "gui/model/vas.h"

namespace gui {

struct dediState {
  std::map<std::string, Time> shown;  // node name → until when its address shows
  std::string editing;                // node name whose remark is being edited
  std::string text;                   // the rename dialog's buffer
  // The refresh schedule's pause between asks for the app data; tests replace it.
  std::function<void(std::chrono::milliseconds)> refreshWait;
};

// How long a confirmed reveal lasts.
inline constexpr std::chrono::seconds revealFor{120};
// The longest remark, in characters.
inline constexpr size_t remarkMax = 20;

// ---- Texts of a line (pure) ----

// The trimmed remark of the line, empty without one.
std::string dediName(const std::map<std::string, std::string>& names, const Server& s);
// The remark, else the city, else "独享 IP".
std::string dediTitle(const std::map<std::string, std::string>& names, const Server& s);
// City, else the region's Chinese name of a known code, else empty.
std::string dediCity(const Server& s);
// The title, " · " and the city when the city is known and differs from it.
std::string dediPlace(const std::map<std::string, std::string>& names, const Server& s);
// The second line of a row: the product, else the region with the city.
std::string dediPlaceLine(const Server& s);
// "999 Mbps", "1 Gbps", "1.5 Gbps"; a value that is no whole hundred stays in Mbps.
std::string bandwidthLabel(int64_t mbps);
// Local "2026/03/07 09:05 到期", else the app data's text, else "长期有效".
std::string dediExpiry(const Server& s);
// The countdown's shown seconds: the time left rounded up to whole seconds.
int64_t revealSeconds(std::chrono::nanoseconds left);
// The remark to store: trimmed and cut to remarkMax characters.
std::string remarkOf(std::string_view text);
// Local time plus whole calendar days (the same wall-clock time that many days later).
Time addDays(Time t, int64_t days);
// Local "2026/03/07 09:05".
std::string slashMinutes(Time t);

// ---- The shop's data and prices (pure, over the loaded products and the choices) ----

// The first product of each distinct city, in product order.
std::vector<account::VasProduct> dediCities(const vasState& v);
// Distinct durations, ascending.
std::vector<int64_t> dediDurations(const vasState& v);
// Distinct upper-cased country codes in product order (the empty code is one).
std::vector<std::string> dediCountries(const vasState& v);
// Distinct trimmed "ip_attr" values of the picked country's products, empty ones skipped.
std::vector<std::string> dediAttrs(const vasState& v);
// The city's first product at the duration.
std::optional<account::VasProduct> dediProductOf(const vasState& v, std::string_view city);
// The shop's "bandwidth" tiers (none without a shop).
const std::vector<account::VasTier>& dediTiers(const vasState& v);
std::optional<account::VasTier> dediTier(const vasState& v, std::string_view bandwidth);
// MaxQuantity, lowered to a smaller given stock.
int64_t dediMax(const account::VasProduct& p);
bool bandwidthAllowed(const account::VasProduct& p, std::string_view bandwidth);
struct dediStockText {
  std::string text;
  bool buyable = false;
};
dediStockText dediStock(const vasState& v, std::string_view city);
int64_t dediLimit(const vasState& v, std::string_view city);
// The default choices of a freshly loaded shop; the cart empties and attr stays.
void startDediCart(vasState& v);
// Sets a quantity within the city's limit; 0 or less, or an unbuyable city, removes the line.
void setDediQty(vasState& v, const std::string& city, int64_t n);
// Drops the lines that stopped being buyable and lowers the ones above their new limit.
void pruneDediCart(vasState& v);
// The cart's lines in the order of dediCities, each the city's product at the picked duration.
std::vector<account::VasProduct> dediCart(const vasState& v);
// Price of one IP at the bandwidth; a negative tier adds nothing.
int64_t dediUnitCents(const vasState& v, std::string_view bandwidth, const account::VasProduct& p);
// The monthly price shown for one IP.
int64_t dediMonthlyCents(const vasState& v, std::string_view bandwidth, const account::VasProduct& p);
struct dediQuoteFigures {
  int64_t base = 0, extra = 0, count = 0;
  bool negative = false;  // a price or surcharge below 0 was met: ordering is refused
};
dediQuoteFigures dediQuote(const vasState& v);
// The settlement of a quote: sum, balance used, fee and total, never below 0.
struct dediFigures {
  int64_t base = 0, extra = 0, count = 0, sum = 0, used = 0, fee = 0, total = 0;
  bool negative = false;
};
dediFigures dediSettleFigures(const dediQuoteFigures& q, bool useBalance, int64_t balanceCents,
                              const std::optional<account::PaymentMethod>& method);
// "1" for 100 cents, "1.50" for 150.
std::string yuanShort(int64_t cents);
// "30 天", or "不限期" for 0 days or less.
std::string durationLabel(int64_t days);
// The "ip_attr" attribute, then the parts of "tags" split at "," and "，".
std::vector<std::string> dediTags(const account::VasProduct& p);
// The Chinese name of the code, else the code, else "其他".
std::string countryName(std::string_view code);
// The order of the cart: request lines and the label.
struct dediOrder {
  account::VasOrderRequest request;
  std::string label;
};
dediOrder dediOrderOf(const vasState& v);

}  // namespace gui
