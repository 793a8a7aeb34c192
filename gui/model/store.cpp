// The store's entry and its catalogue load: the plans, categories, payment methods and balance that
// every purchase shares.
#include <algorithm>
#include <set>

#include "gui/model/model.h"

namespace gui {

// Loads the plan catalogue on a worker and turns it into the store selection held in buy. openBuy
// starts loadBuy when nothing is loaded or loading; the posted result fills buy and ends in
// keepSelection, which picks a category through selectCategory and then a plan, cycle and device
// through selectPlan. Plans and categories are joined by category name, so plans must be filtered
// before planCategories runs, and both must be in place before a selection is made.
std::vector<std::string> planCategories(const std::vector<account::Category>& categories,
                                        const std::vector<account::Plan>& buyable) {
  std::vector<account::Category> sorted = categories;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const account::Category& a, const account::Category& b) { return a.SortOrder < b.SortOrder; });
  std::set<std::string> used;
  for (const auto& p : buyable) used.insert(p.Category);
  std::vector<std::string> out;
  std::set<std::string> taken;
  for (const auto& c : sorted) {
    // A category shows only if a buyable plan uses it, and once even if listed twice: sorted A, B,
    // B with plans in B and C gives B here, and C is added below.
    if (used.contains(c.Name) && taken.insert(c.Name).second) out.push_back(c.Name);
  }
  // Plans naming a category absent from the list still get an entry, in plan order, so they stay
  // reachable.
  for (const auto& p : buyable) {
    if (taken.insert(p.Category).second) out.push_back(p.Category);
  }
  return out;
}

std::vector<account::DeviceOption> sortedDevices(const std::vector<account::DeviceOption>& options) {
  std::vector<account::DeviceOption> out = options;
  std::stable_sort(out.begin(), out.end(), [](const account::DeviceOption& a, const account::DeviceOption& b) {
    // The UUID tie-break makes the order independent of the order received.
    if (a.SortOrder != b.SortOrder) return a.SortOrder < b.SortOrder;
    return a.UUID < b.UUID;
  });
  return out;
}

std::optional<account::DeviceOption> includedDevice(const std::vector<account::DeviceOption>& options) {
  std::optional<account::DeviceOption> best;
  for (const auto& o : sortedDevices(options)) {
    // The lowest price wins, then the smaller count; a tie on both keeps the earlier option in
    // sort order. Prices 0 for 3 devices, 10 for 5 and 30 for unlimited give the 3-device option.
    if (!best || double(o.Price) < double(best->Price) ||
        (double(o.Price) == double(best->Price) && o.Devices < best->Devices)) {
      best = o;
    }
  }
  return best;
}

std::vector<account::Plan> Model::plansIn(int64_t index) const {
  // An index outside the categories, including 0 when there are none, means no filter.
  if (index < 0 || index >= int64_t(buy.categories.size())) return buy.plans;
  std::vector<account::Plan> out;
  for (const auto& p : buy.plans) {
    if (p.Category == buy.categories[size_t(index)]) out.push_back(p);
  }
  return out;
}

void Model::selectPlan(const account::Plan& plan) {
  buy.plan = plan.UUID;
  buy.cycle.clear();
  buy.device.clear();
  auto cycles = plan.VisibleCycles();
  if (!cycles.empty()) buy.cycle = cycles.front().UUID;
  if (auto d = includedDevice(plan.Devices)) buy.device = d->UUID;
  // The held quote was priced for the previous selection, so it goes with it.
  buy.quote.reset();
  buy.quoteErr.clear();
}

void Model::selectCategory(int64_t index) {
  buy.cat = index;
  auto plans = plansIn(index);
  // With no plans in the category, the earlier plan selection stays as it was.
  if (!plans.empty()) selectPlan(plans.front());
}

void Model::keepSelection(int64_t index) {
  // Copied first, because selectCategory overwrites all three through selectPlan.
  std::string plan = buy.plan, cycle = buy.cycle, device = buy.device;
  bool open = buy.checkout;
  selectCategory(index);
  if (!open) return;
  // The open checkout keeps what the user chose while the plan is still offered.
  for (size_t i = 0; i < buy.plans.size(); i++) {
    const account::Plan& p = buy.plans[i];
    if (p.UUID != plan) continue;
    auto at = std::find(buy.categories.begin(), buy.categories.end(), p.Category);
    buy.cat = at == buy.categories.end() ? 0 : int64_t(at - buy.categories.begin());
    // Defaults are set first, then the user's cycle and device are put back only where the
    // reloaded plan still has them.
    selectPlan(p);
    auto cycles = p.VisibleCycles();
    if (std::any_of(cycles.begin(), cycles.end(), [&](const account::Cycle& c) { return c.UUID == cycle; })) {
      buy.cycle = cycle;
    }
    if (std::any_of(p.Devices.begin(), p.Devices.end(),
                    [&](const account::DeviceOption& d) { return d.UUID == device; })) {
      buy.device = device;
    }
    return;
  }
  // The chosen plan is no longer offered, so the checkout closes on the default selection made
  // above.
  buy.checkout = false;
}

void Model::openCheckout(const std::string& code, const account::Plan& plan) {
  selectPlan(plan);
  buy.checkout = true;
  buy.useBalance = false;
  buy.orderErr.clear();
  if (!code.empty()) {
    buy.coupon = code;
    buy.couponOpen = true;
  }
  bool known = std::any_of(buy.methods.begin(), buy.methods.end(),
                           [this](const account::PaymentMethod& p) { return p.UUID == buy.payment; });
  // A payment method still on offer is kept; with no methods at all the old value stays.
  if (!buy.methods.empty() && !known) buy.payment = buy.methods.front().UUID;
}

void Model::openBuy() {
  page = Page::Buy;
  buy.checkout = false;
  if (!buy.loaded && !buy.loading) loadBuy();
}

namespace {

struct Catalogue {
  internal::Result<std::vector<account::Plan>> plans = std::vector<account::Plan>{};
  std::vector<account::Category> categories;
  std::map<std::string, account::CategoryIntro> intros;
  internal::Result<std::vector<account::PaymentMethod>> methods = std::vector<account::PaymentMethod>{};
  std::optional<account::Balance> balance;  // present when it was asked for
};

}  // namespace

void Model::loadBuy() {
  buy.loading = true;
  buy.err.clear();
  // The job carries its own copy of the number: if load 5 is followed by load 6, the result tagged
  // 5 is dropped.
  int64_t seq = ++buy.loadSeq;
  auto shop = B->Shop();
  bool signedOut = phase == Phase::SignedOut;
  auto post = resultPost();
  Go([shop, post, signedOut, seq] {
    Catalogue c;
    c.plans = shop->Plans();
    if (c.plans) {
      // A failed category request does not fail the load; planCategories then works from the
      // plans' own category names.
      if (auto cats = shop->Categories()) c.categories = std::move(*cats);
      // Parsed here rather than on the UI thread; a later category of the same name wins.
      std::vector<account::Category> sorted = c.categories;
      std::stable_sort(sorted.begin(), sorted.end(), [](const account::Category& a, const account::Category& b) {
        return a.SortOrder < b.SortOrder;
      });
      for (const auto& cat : sorted) {
        account::CategoryIntro intro = account::ParseCategoryIntro(cat.Content);
        if (!intro.Empty()) c.intros[cat.Name] = std::move(intro);
      }
      c.methods = shop->PaymentMethods();
      if (c.methods && !signedOut) {
        auto bal = shop->Balance();
        // A failed balance request does not fail the load either; a default record takes its
        // place.
        c.balance = bal ? std::move(*bal) : account::Balance{};
      }
    }
    post([c, seq](Model& m) {
      // A newer load (or another account) has taken over; its own result clears the flag.
      if (seq != m.buy.loadSeq) return;
      m.buy.loading = false;
      if (!c.plans || !c.methods) {
        // The catalogue already held stays untouched on failure, and the plans' error is reported
        // ahead of the methods' one.
        m.buy.err = m.sessionErr(!c.plans ? c.plans.error() : c.methods.error());
        return;
      }
      m.buy.loaded = true;
      m.buy.all = *c.plans;
      m.buy.descs.clear();
      m.buy.intros = c.intros;
      m.buy.plans.clear();
      for (const auto& p : *c.plans) {
        // A plan without a visible cycle would leave selectPlan no cycle to choose.
        if (p.Buyable() && !p.VisibleCycles().empty()) m.buy.plans.push_back(p);
      }
      m.buy.categories = planCategories(c.categories, m.buy.plans);
      m.buy.methods = *c.methods;
      if (c.balance) m.buy.balance = c.balance->Balance;
      if (!m.buy.methods.empty() && m.buy.payment.empty()) m.buy.payment = m.buy.methods.front().UUID;
      m.keepSelection(0);
    });
  });
}

}  // namespace gui
