#pragma once
// Network status and the unlock board.
#include <cstdint>

namespace gui {

struct unlockState {
  int64_t seq = 0;
};

struct nodesState {
  int64_t seq = 0;
  unlockState unlock;
};

}  // namespace gui
