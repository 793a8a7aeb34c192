// The dedicated-IP shop's data and arithmetic: the lists derived from the products, stock texts and
// limits, the cart and its pruning, prices in integer cents, the settlement and the order.
#include <algorithm>
#include <limits>

#include "account/quote.h"
#include "gui/kit/regions.h"
#include "gui/kit/text.h"
#include "gui/model/dedi.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

using internal::Sprintf;

namespace {

// Without a loaded shop this yields one shared empty list, so callers can loop without testing
// v.shop. With one, the reference points into v and is valid only while v.shop stays as it is.
const std::vector<account::VasProduct>& products(const vasState& v) {
  static const std::vector<account::VasProduct> none;
  return v.shop ? v.shop->Products : none;
}

// A missing key and a blank value both come back empty, so callers need only test empty().
std::string attrOf(const account::VasProduct& p, const std::string& key) {
  auto it = p.Attrs.find(key);
  return it == p.Attrs.end() ? std::string() : std::string(trimSpace(it->second));
}

const std::vector<std::string>& bandwidthsOf(const account::VasProduct& p) {
  static const std::vector<std::string> none;
  auto it = p.Options.find("bandwidth");
  return it == p.Options.end() ? none : it->second;
}

// Saturates instead of overflowing. A product with a zero factor can't overflow, so on overflow
// both signs are real and decide which end of the range is returned.
int64_t mulSat(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_mul_overflow(a, b, &out)) {
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return out;
}

// A sum overflows only when both operands have the same sign, so the sign of b alone tells the
// direction.
int64_t addSat(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

}  // namespace

// The linear search keeps product order, which a set would lose. Products with an empty city share
// one entry of their own.
std::vector<account::VasProduct> dediCities(const vasState& v) {
  std::vector<account::VasProduct> out;
  std::vector<std::string> seen;
  for (const auto& p : products(v)) {
    std::string c = p.City();
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    out.push_back(p);
  }
  return out;
}

std::vector<int64_t> dediDurations(const vasState& v) {
  std::vector<int64_t> out;
  for (const auto& p : products(v)) {
    if (std::find(out.begin(), out.end(), p.DurationDays) == out.end()) out.push_back(p.DurationDays);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> dediCountries(const vasState& v) {
  std::vector<std::string> out;
  for (const auto& p : products(v)) {
    std::string c = asciiUpper(p.CountryCode);
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

std::vector<std::string> dediAttrs(const vasState& v) {
  std::vector<std::string> out;
  for (const auto& p : products(v)) {
    // v.country is compared as it stands, so it must already be upper-cased, as startDediCart and
    // dediCountries deliver it.
    if (asciiUpper(p.CountryCode) != v.country) continue;
    std::string a = attrOf(p, "ip_attr");
    if (!a.empty() && std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  return out;
}

// The match depends on v.days as well as the city, so changing the duration can swap the product
// behind a cart line or leave it without one. Of several matches the first in product order wins.
std::optional<account::VasProduct> dediProductOf(const vasState& v, std::string_view city) {
  for (const auto& p : products(v)) {
    if (p.City() == city && p.DurationDays == v.days) return p;
  }
  return std::nullopt;
}

const std::vector<account::VasTier>& dediTiers(const vasState& v) {
  static const std::vector<account::VasTier> none;
  if (!v.shop) return none;
  auto it = v.shop->Options.find("bandwidth");
  return it == v.shop->Options.end() ? none : it->second;
}

std::optional<account::VasTier> dediTier(const vasState& v, std::string_view bandwidth) {
  for (const auto& t : dediTiers(v)) {
    if (t.Value == bandwidth) return t;
  }
  return std::nullopt;
}

// A product without a stock figure is bound by MaxQuantity alone: maximum 10 with stock 5 gives 5,
// without stock 10. The result can be 0 or less, which callers must handle.
int64_t dediMax(const account::VasProduct& p) {
  if (p.Stock && *p.Stock < p.MaxQuantity) return *p.Stock;
  return p.MaxQuantity;
}

bool bandwidthAllowed(const account::VasProduct& p, std::string_view bandwidth) {
  const auto& list = bandwidthsOf(p);
  // An empty list means the product sets no restriction, and an empty pick means nothing has been
  // chosen to check against.
  if (list.empty() || bandwidth.empty()) return true;
  return std::find(list.begin(), list.end(), bandwidth) != list.end();
}

// The checks run from the choice to the goods: duration, then bandwidth, then stock, and the first
// failure supplies the text. dediLimit, setDediQty and pruneDediCart all take their verdict from
// buyable, so a new refusal belongs here.
dediStockText dediStock(const vasState& v, std::string_view city) {
  auto p = dediProductOf(v, city);
  if (!p) return {"无此时长", false};
  if (!bandwidthAllowed(*p, v.bandwidth)) return {"不支持该带宽", false};
  // An available product whose stock is 0 matches none of the inner cases and falls through to the
  // sold-out texts.
  if (p->Available && p->MaxQuantity > 0) {
    if (!p->Stock) return {"有货", true};
    if (*p->Stock > 5) return {Sprintf("有货 · 剩余 %d 个", *p->Stock), true};
    if (*p->Stock >= 1) return {Sprintf("库存紧张 · 剩余 %d 个", *p->Stock), true};
  }
  // The text says 0 whatever the figure is: a product that is unavailable with 8 in stock still
  // reads as none left.
  if (p->Stock) return {"已售罄 · 剩余 0 个", false};
  return {"已售罄", false};
}

// A buyable product has a positive MaxQuantity and either no stock figure or at least 1, so the
// limit is 0 exactly when the city can't be bought.
int64_t dediLimit(const vasState& v, std::string_view city) {
  auto p = dediProductOf(v, city);
  if (!p || !dediStock(v, city).buyable) return 0;
  return dediMax(*p);
}

void startDediCart(vasState& v) {
  v.cart.clear();
  v.days = 0;
  v.bandwidth.clear();
  v.country.clear();
  const auto& tiers = dediTiers(v);
  for (const auto& p : products(v)) {
    if (!p.Available || p.MaxQuantity <= 0) continue;
    v.country = asciiUpper(p.CountryCode);
    v.days = p.DurationDays;
    const auto& own = bandwidthsOf(p);
    // The product's own first bandwidth goes before the shop's first tier, so the default pick is
    // one that bandwidthAllowed accepts for this product.
    if (!own.empty()) v.bandwidth = own.front();
    else if (!tiers.empty()) v.bandwidth = tiers.front().Value;
    return;
  }
  // Reached when no product can be bought. The choices are still filled so that the shop has
  // something selected; dediDurations is sorted, so its front is the shortest.
  if (auto d = dediDurations(v); !d.empty()) v.days = d.front();
  if (auto c = dediCountries(v); !c.empty()) v.country = c.front();
  if (!tiers.empty()) v.bandwidth = tiers.front().Value;
}

void setDediQty(vasState& v, const std::string& city, int64_t n) {
  auto p = dediProductOf(v, city);
  if (!p || n <= 0 || !dediStock(v, city).buyable) {
    v.cart.erase(city);
    return;
  }
  // Asking for 9 with a maximum of 5 and a stock of 4 stores 4.
  int64_t q = std::min(n, dediMax(*p));
  if (q <= 0) v.cart.erase(city);
  else v.cart[city] = q;
}

// Must run after each change of v.days or v.bandwidth, since both feed dediStock. The iterator
// advances only past kept lines, because erase already returns the next one.
void pruneDediCart(vasState& v) {
  for (auto it = v.cart.begin(); it != v.cart.end();) {
    auto p = dediProductOf(v, it->first);
    if (it->second <= 0 || !p || !dediStock(v, it->first).buyable) {
      it = v.cart.erase(it);
      continue;
    }
    it->second = std::min(it->second, dediMax(*p));
    if (it->second <= 0) it = v.cart.erase(it);
    else ++it;
  }
}

std::vector<account::VasProduct> dediCart(const vasState& v) {
  std::vector<account::VasProduct> out;
  // Walks the cities instead of the cart, whose map is sorted by name and would lose product
  // order.
  for (const auto& c : dediCities(v)) {
    auto it = v.cart.find(c.City());
    if (it == v.cart.end() || it->second <= 0) continue;
    if (auto p = dediProductOf(v, c.City())) out.push_back(*p);
  }
  return out;
}

int64_t dediUnitCents(const vasState& v, std::string_view bandwidth, const account::VasProduct& p) {
  // The surcharge is prorated to the duration: 100 cents a month over 2 days adds 7, so a price of
  // 1000 becomes 1007.
  if (auto t = dediTier(v, bandwidth)) return addSat(p.PriceCents, account::SurchargeCents(t->MonthlyCents, p.DurationDays));
  return p.PriceCents;
}

int64_t dediMonthlyCents(const vasState& v, std::string_view bandwidth, const account::VasProduct& p) {
  int64_t m = p.MonthlyCents;
  // Only a missing monthly price is derived. Half the divisor is added to round to the nearest
  // cent: 1000 cents for 7 days is (30000 + 3) / 7 = 4286. With 0 days there is nothing to divide
  // by and m stays 0.
  if (m == 0 && p.DurationDays > 0) m = addSat(mulSat(p.PriceCents, 30), p.DurationDays / 2) / p.DurationDays;
  if (auto t = dediTier(v, bandwidth)) m = addSat(m, t->MonthlyCents);
  return m;
}

dediQuoteFigures dediQuote(const vasState& v) {
  dediQuoteFigures q;
  for (const auto& p : dediCart(v)) {
    // at() can't throw here, because dediCart returns only cities it has found in v.cart.
    int64_t n = v.cart.at(p.City());
    int64_t unit = dediUnitCents(v, v.bandwidth, p);
    // A unit price below the product's own price means that a surcharge lowered it, which refuses
    // the order just like a negative price.
    if (p.PriceCents < 0 || unit < p.PriceCents) q.negative = true;
    q.base = addSat(q.base, mulSat(n, p.PriceCents));
    q.extra = addSat(q.extra, mulSat(n, unit - p.PriceCents));
    q.count = addSat(q.count, n);
  }
  return q;
}

dediFigures dediSettleFigures(const dediQuoteFigures& q, bool useBalance, int64_t balanceCents,
                              const std::optional<account::PaymentMethod>& method) {
  dediFigures f;
  f.count = q.count;
  f.negative = q.negative || q.base < 0 || q.extra < 0;
  // A negative figure never reaches the footer: the order is refused instead.
  f.base = std::max<int64_t>(q.base, 0);
  f.extra = std::max<int64_t>(q.extra, 0);
  // A negative quote is settled as 0, which also brings the used balance down to 0.
  f.sum = f.negative ? 0 : addSat(f.base, f.extra);
  // f.sum is at least 0 here, as std::clamp needs its lower bound not above the upper. A negative
  // balance counts as 0.
  f.used = useBalance ? std::clamp<int64_t>(balanceCents, 0, f.sum) : 0;
  // The fee is taken on what the balance leaves to pay: 120 less 50 is 70, and 1 percent of that
  // rounds to 1, for a total of 71.
  f.fee = method ? std::max<int64_t>(account::FeeCents(f.sum - f.used, *method), 0) : 0;
  f.total = addSat(f.sum - f.used, f.fee);
  return f;
}

std::string yuanShort(int64_t cents) { return account::Yuan(cents); }

std::string durationLabel(int64_t days) { return days > 0 ? Sprintf("%d 天", days) : "不限期"; }

std::vector<std::string> dediTags(const account::VasProduct& p) {
  std::vector<std::string> out;
  if (std::string a = attrOf(p, "ip_attr"); !a.empty()) out.push_back(a);
  auto it = p.Attrs.find("tags");
  if (it == p.Attrs.end()) return out;
  std::string all = it->second;
  const std::string wide = "，";
  // Each full-width comma becomes an ASCII one, so the split below has a single separator. The
  // replacement doesn't contain the searched text, so the loop ends.
  for (size_t at; (at = all.find(wide)) != std::string::npos;) all.replace(at, wide.size(), ",");
  size_t from = 0;
  // The last part has no comma after it, so to is set to the end and from then passes all.size(),
  // which stops the loop. Blank parts between commas are dropped.
  while (from <= all.size()) {
    size_t to = all.find(',', from);
    if (to == std::string::npos) to = all.size();
    if (auto part = trimSpace(std::string_view(all).substr(from, to - from)); !part.empty()) out.emplace_back(part);
    from = to + 1;
  }
  return out;
}

std::string countryName(std::string_view code) {
  auto [r, known] = regionOf(code);
  if (known) return r.name;
  if (!code.empty()) return std::string(code);
  return "其他";
}

dediOrder dediOrderOf(const vasState& v) {
  dediOrder o;
  // The bandwidth goes into the request only when the shop has tiers; a leftover pick without
  // tiers is left out.
  bool withOptions = !v.bandwidth.empty() && !dediTiers(v).empty();
  std::vector<std::string> parts;
  int64_t n = 0;
  auto lines = dediCart(v);
  for (const auto& p : lines) {
    int64_t q = v.cart.at(p.City());
    account::VasLine line;
    line.SKU = p.SKU;
    line.Quantity = q;
    if (withOptions) line.Options["bandwidth"] = v.bandwidth;
    o.request.Lines.push_back(std::move(line));
    parts.push_back(Sprintf("%s×%d", p.City(), q));
    n += q;
  }
  std::string regions;
  // One or two cities are spelled out with their quantities; from three on, the first city and the
  // number of lines stand for all.
  if (lines.size() <= 2) {
    for (size_t i = 0; i < parts.size(); i++) regions += (i ? "、" : "") + parts[i];
  } else {
    regions = Sprintf("%s 等 %d 个地区", lines.front().City(), lines.size());
  }
  o.label = Sprintf("独享 IP · %s · 共 %d 个", regions, n);
  if (auto t = dediTier(v, v.bandwidth)) {
    // An empty tier label would leave " ·  · " in the label.
    if (auto l = trimSpace(t->Label); !l.empty()) o.label += " · " + std::string(l);
  }
  o.label += " · " + durationLabel(v.days);
  return o;
}

// ---- Model ----

void Model::pickDediDays(int64_t days) {
  // The new duration must be stored first, because pruning looks up each line's product by v.days.
  vas.days = days;
  pruneDediCart(vas);
}

void Model::pickDediBandwidth(const std::string& value) {
  vas.bandwidth = value;
  pruneDediCart(vas);
}

void Model::placeDediOrder() {
  // The ordering flag stops a second click from placing the same order again while the first is
  // running.
  if (vas.ordering || dediCart(vas).empty()) return;
  if (dediQuote(vas).negative) return;  // a negative price is a broken offer, never an order
  dediOrder o = dediOrderOf(vas);
  o.request.PaymentUUID = buy.payment;
  o.request.UseBalance = buy.useBalance;
  vas.ordering = true;
  vas.orderErr.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  // Only a sign-out moves seq while the order runs (see placeDediItemOrder).
  Go([shop, post, seq = vas.seq, sid = vas.sid, o] {
    auto r = shop->CreateVasOrder(sid, o.request);
    // The task doesn't capture the model. It hands the result back through post, with the seq
    // taken at the start, so that vasOrdered can tell a result whose dialog has gone.
    post([r = std::move(r), seq, label = o.label](Model& m) { m.vasOrdered(seq, r, label); });
  });
}

}  // namespace gui
