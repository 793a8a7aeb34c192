#pragma once
// The last latency probe of a node; a node without an entry reads as all zero.
#include <cstdint>

namespace gui {

struct latency {
  int64_t ms = 0;
  bool failed = false;   // the probe failed or gave a negative time
  bool probing = false;  // a probe runs; no second one starts
  friend bool operator==(const latency&, const latency&) = default;
};

}  // namespace gui
