#pragma once
// Announcements (operations: notices.cpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/api.h"

namespace gui {

// Announcements.
struct noticeState {
  bool loading = false;
  bool loaded = false;
  std::string err;
  std::vector<account::Announcement> list;
  bool listOpen = false;
  bool direct = false;
  std::optional<account::Announcement> open;
  bool openLoading = false;
  std::string openErr;
  int64_t openSeq = 0;
};

}  // namespace gui
