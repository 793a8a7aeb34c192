#pragma once
// Invitations.
#include <string>

namespace gui {

struct inviteState {
  bool loading = false;
  bool loaded = false;
  std::string err;
};

}  // namespace gui
