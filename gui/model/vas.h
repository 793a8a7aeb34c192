#pragma once
// Value-added services.
#include <cstdint>
#include <string>

namespace gui {

struct vasState {
  std::string kind;  // empty: no value-added dialog open
  int64_t seq = 0;
};

}  // namespace gui
