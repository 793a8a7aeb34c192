// The order history's loads: page 1 on every opening and retry, later pages appended.
#include "gui/model/model.h"

namespace gui {

void Model::fetchOrders(int64_t p) {
  if (p == 1) {
    orders.loading = true;
    orders.err.clear();
  } else {
    orders.more = true;
  }
  int64_t seq = ++orders.seq;
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post, p, seq] {
    auto r = shop->Orders(p, ordersPageSize);
    post([r = std::move(r), p, seq](Model& m) {
      // A newer request owns the flags.
      if (seq != m.orders.seq) return;
      m.orders.loading = false;
      m.orders.more = false;
      if (!r) {
        if (p != 1 && m.orders.loaded) m.Toast(sessionErr(r.error()));
        else m.orders.err = sessionErr(r.error());
        return;
      }
      m.orders.loaded = true;
      m.orders.page = p;
      m.orders.total = r->Total;
      if (p == 1) m.orders.list = r->Items;
      else m.orders.list.insert(m.orders.list.end(), r->Items.begin(), r->Items.end());
    });
  });
}

void Model::loadOrders() { fetchOrders(1); }

void Model::openOrders() {
  page = Page::Orders;
  if (!orders.loading) fetchOrders(1);
}

}  // namespace gui
