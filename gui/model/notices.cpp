// The announcement list: its load and the highest id seen.
#include <algorithm>

#include "gui/model/model.h"

namespace gui {

void Model::loadNotices() {
  notices.loading = true;
  notices.err.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  Go([this, shop, post] {
    auto r = shop->Announcements();
    post([this, r] {
      notices.loading = false;
      if (!r) {
        notices.err = sessionErr(r.error());
        return;
      }
      notices.loaded = true;
      notices.list = *r;
      if (notices.listOpen) markNoticesSeen();
    });
  });
}

void Model::markNoticesSeen() {
  int64_t m = NoticeSeen;
  for (const auto& a : notices.list) m = std::max(m, a.ID);
  if (m == NoticeSeen) return;
  NoticeSeen = m;
  B->SaveSettings(settings());
}

}  // namespace gui
