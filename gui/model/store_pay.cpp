// Paying an order: the fee texts, the balance, the browser or QR start and the status poll. Each read
// of the poll is one task that pauses and reads; the UI thread decides after every read whether the
// next one starts, so at most one read is outstanding and a closed dialog stops the loop.
#include <algorithm>
#include <cmath>
#include <thread>

#include "account/client.h"
#include "account/quote.h"
#include "gui/kit/text.h"
#include "gui/model/model.h"
#include "internal/format.h"

namespace gui {

void resetBuy(buyState& buy) {
  buyState fresh;
  fresh.pollSeq = buy.pollSeq + 1;
  fresh.loadSeq = buy.loadSeq + 1;
  fresh.pollWait = std::move(buy.pollWait);
  fresh.pollLimit = buy.pollLimit;
  buy = std::move(fresh);
}

std::string feeLineLabel(const std::optional<account::PaymentMethod>& method) {
  if (method && method->FeeType == "percent" && double(method->FeeValue) > 0) {
    return internal::Sprintf("手续费（%g%%）", double(method->FeeValue));
  }
  return "手续费";
}

std::string feeLabel(const account::PaymentMethod& method) {
  double v = method.FeeValue;
  if (!(v > 0)) return "";
  if (method.FeeType == "percent") return internal::Sprintf("手续费 %g%%", v);
  if (method.FeeType == "fixed") return "手续费 ¥" + yuan(v);
  return "";
}

std::string yuan(double value) {
  int64_t cents = account::Cents(value);
  uint64_t mag = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  return internal::Sprintf("%s%d.%02d", cents < 0 ? "-" : "", mag / 100, mag % 100);
}

bool safePayURL(std::string_view address) {
  std::string_view rest;
  std::string lower = asciiLower(address.substr(0, std::min<size_t>(address.size(), 8)));
  if (lower.starts_with("https://")) rest = address.substr(8);
  else if (lower.starts_with("http://")) rest = address.substr(7);
  else return false;
  // Nothing that a shell or the system's opener could read as more than one address.
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7F || c == '\\' || c == '"') return false;
  }
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (host.starts_with('[')) return host.size() > 2 && host.find(']') != std::string_view::npos;
  host = host.substr(0, host.find(':'));
  return !host.empty();
}

std::optional<account::PaymentMethod> Model::paymentMethod() const {
  for (const auto& p : buy.methods) {
    if (p.UUID == buy.payment) return p;
  }
  return std::nullopt;
}

int64_t Model::balanceCents() const {
  return yuanCents(buy.balance);
}

namespace {

// One pause and one read of the polled order; the verdict comes on the UI thread.
void nextRead(Model& m) {
  auto shop = m.B->Shop();
  std::string no = m.buy.order->OutTradeNo;
  int64_t seq = m.buy.pollSeq;
  auto wait = m.buy.pollWait;
  auto post = m.resultPost();
  m.Go([shop, no, seq, wait, post] {
    if (wait) wait(payPollEvery);
    else std::this_thread::sleep_for(payPollEvery);
    auto r = shop->Order(no);
    post([r = std::move(r), no, seq](Model& m) {
      auto& b = m.buy;
      if (seq != b.pollSeq || !b.order || b.order->OutTradeNo != no || !b.polling) return;
      if (!r && internal::Is(r.error(), account::ErrLoginExpired)) {
        b.polling = false;
        b.pollErr = Model::sessionErr(r.error());
        return;
      }
      // A record of another order (or an empty one) is no answer about this order.
      if (r && r->OutTradeNo == no) {
        b.order = *r;
        if (r->Status == "paid") {
          b.polling = false;
          m.orderPaid();
          return;
        }
        if (r->Status == "closed" || r->Status == "refunded") {
          b.polling = false;
          return;
        }
      }
      if (m.now() - b.pollFrom >= b.pollLimit) {
        b.polling = false;
        b.pollStale = true;
        return;
      }
      nextRead(m);
    });
  });
}

}  // namespace

void Model::startPayment(const account::Order& order, const std::string& label) {
  // Ends the poll of an earlier order; vas and recharge are the caller's, set for this one.
  buy.polling = buy.pollStale = false;
  buy.pollErr.clear();
  buy.pollSeq++;
  buy.order = order;
  buy.orderLabel = label;
  buy.done.clear();
  if (order.Status == "paid") {
    orderPaid();
    return;
  }
  if (order.QRCode.empty() && !order.PayURL.empty() && safePayURL(order.PayURL)) B->OpenURL(order.PayURL);
  pollOrder();
}

void Model::pollOrder() {
  if (!buy.order || buy.polling) return;
  buy.polling = true;
  buy.pollStale = false;
  buy.pollErr.clear();
  buy.pollSeq++;
  buy.pollFrom = now();
  nextRead(*this);
}

void Model::orderPaid() {
  buy.done = buy.orderLabel;
  if (buy.done.empty() && buy.order) buy.done = buy.order->PlanName;
  reloadServiceInfo();  // the service's details load again when next shown
  buy.order.reset();
  buy.polling = false;
  buy.pollSeq++;
  buy.coupon.clear();
  buy.quote.reset();
  buy.loaded = false;
  auto b = B;
  Go([b] { (void)b->Refresh(); });
  if (buy.vas) refreshAfterVas();
}

void Model::closeOrder() {
  buy.order.reset();
  buy.vas = buy.recharge = false;
  buy.polling = false;
  buy.pollStale = false;
  buy.pollErr.clear();
  buy.pollSeq++;
}

void Model::leavePaid() {
  bool recharge = buy.recharge, vas = buy.vas;
  buy.done.clear();
  buy.vas = buy.recharge = false;
  page = recharge ? Page::Wallet : Page::Connect;
  if (recharge) loadInvite();
  if (!recharge && vas) nodeTab = "dedi";
}

}  // namespace gui
