#pragma once
// Add-ons.
#include <string>

namespace gui {

struct extraState {
  std::string kind;  // empty: no add-on dialog open
};

}  // namespace gui
