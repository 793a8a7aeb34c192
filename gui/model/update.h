#pragma once
// Self-update (operations: update.cpp).
#include <optional>
#include <string>
#include <string_view>

#include "gui/records.h"

namespace gui {

// Self-update.
struct updateState {
  bool checking = false;
  Time checkedAt{};
  std::optional<Update> info;  // the last successful check's answer
  std::string err;
  std::string installing;  // version being installed
  double progress = 0;
  std::string ready;  // version installed, waiting for a restart
  bool manual = false;
  std::string later;  // version put off with "稍后"

  // info present and Available, or ready not empty.
  bool available() const;
};

// An address of an update manifest: longer than five characters and ending in ".json", or ending in "/".
bool isManifest(std::string_view address);

}  // namespace gui
