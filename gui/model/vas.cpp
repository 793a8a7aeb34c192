// The value-added dialogs' slot: opening and closing, the loads behind the notice, the shop and the
// renewal and upgrade offers, the item order and the refreshes after a paid order.
#include "gui/model/vas.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "account/quote.h"
#include "gui/kit/text.h"
#include "gui/model/dedi.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

int64_t choiceDays(const account::VasChoice& c) {
  std::string_view t = trimSpace(c.Label);
  size_t at = 0;
  bool minus = false;
  if (at < t.size() && (t[at] == '-' || t[at] == '+')) minus = t[at++] == '-';
  size_t digits = at;
  int64_t n = 0;
  while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) {
    if (n > 100000000) return 0;  // no duration is that long
    n = n * 10 + (t[at++] - '0');
  }
  if (at == digits) return 0;
  size_t blanks = at;
  while (at < t.size() && (t[at] == ' ' || t[at] == '\t')) at++;
  if (at == blanks || t.substr(at).rfind("天", 0) != 0) return 0;
  return minus ? 0 : n;
}

std::pair<int64_t, bool> parseYuan(std::string_view text) {
  std::string t(trimSpace(text));
  if (t.empty()) return {0, false};
  char c = t[0];
  bool starts = std::isdigit(static_cast<unsigned char>(c)) ||
                ((c == '-' || c == '+' || c == '.') && t.size() > 1);
  if (!starts) return {0, false};
  const char* begin = t.c_str();
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(v)) return {0, false};
  // Hexadecimal and exponent forms are not amounts.
  if (t.size() > 1 && (t[1] == 'x' || t[1] == 'X')) return {0, false};
  return {account::Cents(v), true};
}

std::pair<int64_t, bool> monthlyOf(const account::VasOffers& offers) {
  const account::VasChoice* best = nullptr;
  int64_t bestDays = 0, bestCents = 0;
  for (const auto& c : offers.Choices) {
    int64_t d = choiceDays(c);
    if (d <= 0) continue;
    auto [cents, ok] = parseYuan(c.Amount);
    if (!ok) continue;
    if (!best || d < bestDays) best = &c, bestDays = d, bestCents = cents;
  }
  if (!best) return {0, false};
  return {(bestCents * 30 + bestDays / 2) / bestDays, true};
}

Time renewedUntil(int64_t days, const Server& s, Time now) {
  Time from = s.ExpiresAt < now ? now : s.ExpiresAt;
  return addDays(from, days);
}

std::string upgradeNote(const account::VasChoice& c, int64_t days, const std::string& fallback) {
  std::string_view n = trimSpace(c.Note);
  constexpr std::string_view head = "每月 +¥";
  if (days <= 0 || !n.starts_with(head)) return fallback;
  std::string_view m = trimSpace(n.substr(head.size()));
  if (m.empty()) return fallback;
  return internal::Sprintf(
      "升级费用 = 带宽每月差价 × 剩余天数 ÷ 30。\n%s：每月 +¥%s × 剩余 %d 天 ÷ 30 = ¥%s\n付款后立即生效，到期时间不变。", c.Label,
      std::string(m), days, c.Amount);
}

// ---- Model ----

namespace {

// A load's answer for the slot: false when the slot has moved on since, or when the load failed (its
// error then shows in the dialog).
template <typename T>
bool vasAnswer(Model& m, int64_t seq, const internal::Result<T>& r) {
  if (m.vas.seq != seq) return false;
  m.vas.loading = false;
  if (!r) {
    m.vas.err = Model::sessionErr(r.error());
    return false;
  }
  return true;
}

}  // namespace

void Model::openVas(vasState next) {
  // The slot of a running order stays: its result needs the record, and the dialog cannot close.
  if (vas.ordering) return;
  next.seq = vas.seq + 1;
  next.loading = true;
  vas = std::move(next);
  buy.useBalance = false;
  if (!buy.methods.empty() && buy.payment.empty()) buy.payment = buy.methods.front().UUID;
  if (!buy.loaded && !buy.loading) loadBuy();
}

void Model::closeVas() {
  if (vas.ordering) return;
  vasState next;
  next.seq = vas.seq + 1;
  vas = std::move(next);
}

void Model::openDediItem(const std::string& action, const Server& s) {
  // While an order of the open dialog runs its slot stays; the order's result needs it.
  if (vas.ordering) return;
  if (s.ItemID == 0 || s.ServiceID == 0) {
    Toast("请稍候，正在更新独享 IP 信息");
    auto b = B;
    Go([b] { (void)b->Refresh(); });
    return;
  }
  vasState next;
  next.kind = action;
  next.sid = s.ServiceID;
  next.item = s;
  openVas(std::move(next));
  auto shop = B->Shop();
  int64_t seq = vas.seq;
  auto post = resultPost();
  Go([shop, post, seq, sid = s.ServiceID, item = s.ItemID, action] {
    auto r = shop->VasItemOffers(sid, item, action);
    post([seq, r = std::move(r)](Model& m) {
      if (!vasAnswer(m, seq, r)) return;
      m.vas.offers = *r;
      m.vas.choice.clear();
      for (const auto& c : r->Choices) {
        if (!c.Current) {
          m.vas.choice = c.Key;
          break;
        }
      }
    });
  });
}

void Model::openDediBuy() {
  if (vas.ordering) return;
  vasState next;
  next.kind = "notice";
  openVas(std::move(next));
  uint64_t want = 0;
  for (const auto& s : Servers) {
    if (s.Dedi && s.ServiceID != 0) {
      want = s.ServiceID;
      break;
    }
  }
  auto shop = B->Shop();
  int64_t seq = vas.seq;
  auto post = resultPost();
  Go([shop, post, seq, want] {
    internal::Result<account::ValueService> found = std::unexpected(internal::Error("独享 IP 暂未开放购买"));
    auto list = shop->ValueServices();
    if (!list) {
      found = std::unexpected(list.error());
    } else {
      for (const auto& v : *list) {
        if (v.Plugin == "duliip" && (want == 0 || v.ID == want)) {
          found = v;
          break;
        }
      }
    }
    post([seq, found = std::move(found)](Model& m) {
      if (!vasAnswer(m, seq, found)) return;
      m.vas.sid = found->ID;
      m.vas.notice = found->BuyNotice.value_or(account::BuyNotice{});
      m.vas.kind = "notice";
    });
  });
}

void Model::loadDediShop() {
  vas.kind = "buy";
  vas.loading = true;
  vas.err.clear();
  auto shop = B->Shop();
  int64_t seq = vas.seq;
  auto post = resultPost();
  Go([shop, post, seq, sid = vas.sid] {
    auto r = shop->VasProducts(sid);
    post([seq, r = std::move(r)](Model& m) {
      if (!vasAnswer(m, seq, r)) return;
      m.vas.shop = *r;
      startDediCart(m.vas);
    });
  });
}

void Model::placeDediItemOrder() {
  if (vas.ordering || !vas.offers) return;
  const account::VasChoice* picked = nullptr;
  for (const auto& c : vas.offers->Choices) {
    if (!c.Current && c.Key == vas.choice) picked = &c;
  }
  // Without a choice there is nothing to buy; a negative amount is a broken offer, never an order.
  if (!picked || parseYuan(picked->Amount).first < 0) return;
  vasState copy = vas;
  account::VasItemOrderRequest req;
  req.Action = copy.kind;
  req.Choice = copy.choice;
  req.PaymentUUID = buy.payment;
  req.UseBalance = buy.useBalance;
  std::string label = (copy.kind == "upgrade" ? "升级带宽 · " : "续费独享 IP · ") + dediTitle(copy.item);
  if (copy.offers) {
    for (const auto& c : copy.offers->Choices) {
      if (c.Key == copy.choice) label += " · " + c.Label;
    }
  }
  vas.ordering = true;
  vas.orderErr.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  // While the order runs nothing but a sign-out moves seq (the slot refuses to close or be replaced),
  // so a changed seq means the account is gone and there is nothing to pay.
  Go([shop, post, seq = vas.seq, sid = copy.sid, item = copy.item.ItemID, req, label] {
    auto r = shop->CreateVasItemOrder(sid, item, req);
    post([r = std::move(r), label, seq](Model& m) { m.vasOrdered(seq, r, label); });
  });
}

void Model::vasOrdered(int64_t seq, const internal::Result<account::Order>& r, const std::string& label) {
  if (vas.seq != seq) return;
  vas.ordering = false;
  if (!r) {
    vas.orderErr = sessionErr(r.error());
    return;
  }
  vasState next;
  next.seq = vas.seq + 1;
  vas = std::move(next);
  startVasPayment(*r, label);
}

void Model::startVasPayment(const account::Order& order, const std::string& label) {
  buy.vas = true;
  buy.recharge = false;
  startPayment(order, label);
}

void Model::refreshAfterVas() {
  using namespace std::chrono;
  auto b = B;
  auto wait = dedi.refreshWait;
  if (!wait) wait = [](milliseconds d) { std::this_thread::sleep_for(d); };
  Go([b, wait] {
    for (auto pause : {seconds(5), seconds(15), seconds(30), seconds(60)}) {
      wait(pause);
      (void)b->Refresh();
    }
  });
}

}  // namespace gui
