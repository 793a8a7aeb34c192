#pragma once
// Announcements (operations: notices.cpp).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/api.h"
#include "account/richtext.h"
#include "toolkit/image.h"

namespace gui {

// One picture of an announcement: absent until its download and decoding ended; failed when either did.
struct noticeImage {
  ui::Bitmap src;
  bool failed = false;
  int64_t use = 0;  // when it was last drawn
};

// The blocks and summary of one announcement's content, read once.
struct noticeText {
  std::vector<account::richBlock> blocks;
  std::string line;
};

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
  // Keyed by address; one download per address for the life of the process.
  std::map<std::string, std::shared_ptr<noticeImage>> images;
  int64_t imageUse = 0;
  // Keyed by id and content: the strip and the dialog draw every frame. Bounded, since the contents of
  // each list load and each fetch may differ.
  std::map<std::pair<int64_t, std::string>, std::shared_ptr<const noticeText>> texts;
};

// Widest picture of an announcement body; wider ones are scaled down to it.
inline constexpr int noticePictureWidth = 468;
// Pixels of decoded pictures kept (4 bytes each); beyond it the pictures drawn longest ago are dropped
// and downloaded again when drawn again.
inline constexpr int64_t noticePixelsKept = int64_t{16} << 20;
// Drops the pictures drawn longest ago while the decoded ones hold more than noticePixelsKept pixels.
void trimNoticeImages(noticeState& st);
// Announcement contents whose reading is kept.
inline constexpr size_t noticeTextsKept = 16;

// The blocks and summary of an announcement; any thread.
std::shared_ptr<const noticeText> readNotice(const account::Announcement& a);

// The size a picture of w × h is drawn at: its own, or 468 wide with the height in proportion.
std::pair<int, int> noticePictureSize(int w, int h);

}  // namespace gui
