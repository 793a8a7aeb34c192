// The announcement list: its load and the highest id seen.
#include <algorithm>

#include "gui/model/model.h"

namespace gui {

void Model::loadNotices() {
  notices.loading = true;
  notices.err.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post] {
    auto r = shop->Announcements();
    post([r](Model& m) {
      m.notices.loading = false;
      if (!r) {
        m.notices.err = m.sessionErr(r.error());
        return;
      }
      m.notices.loaded = true;
      m.notices.list = *r;
      if (m.notices.listOpen) m.markNoticesSeen();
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
