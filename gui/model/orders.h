#pragma once
// Orders.
#include <cstdint>

namespace gui {

struct ordersState {
  bool loading = false;
  bool loaded = false;
  int64_t seq = 0;
};

}  // namespace gui
