// The announcement list: its load and the highest id seen; one announcement's fetch, the layer, the
// strip, the pictures and the memoised reading of the bodies.
#include <algorithm>

#include "gui/model/model.h"

namespace gui {

// Fetches the list on a task and applies it in the posted step, the only part that touches the
// model once the task has started.
void Model::loadNotices() {
  notices.loading = true;
  notices.err.clear();
  auto shop = B->Shop();
  auto post = resultPost();
  Go([shop, post] {
    auto r = shop->Announcements();
    // The strip's summary is read here, so that a body slow to parse never holds up the UI thread.
    std::shared_ptr<const noticeText> strip;
    // An empty or failed reply leaves strip null, and nothing is then kept for it.
    if (r && !r->empty()) strip = readNotice(r->front());
    post([r, strip](Model& m) {
      m.notices.loading = false;
      // A failure sets only the error: the list of an earlier load and its loaded flag stay.
      if (!r) {
        m.notices.err = m.sessionErr(r.error());
        return;
      }
      m.notices.loaded = true;
      m.notices.list = *r;
      if (strip) m.keepReading(r->front(), strip);
      // The layer may have been opened while the load ran, so ids that arrive under an open list
      // count as seen at once.
      if (m.notices.listOpen) m.markNoticesSeen();
    });
  });
}

void Model::markNoticesSeen() {
  // Starting from the stored mark keeps it from going down: with 5 seen and a list of 3 and 4 it
  // stays 5, and nothing is saved.
  int64_t m = NoticeSeen;
  for (const auto& a : notices.list) m = std::max(m, a.ID);
  if (m == NoticeSeen) return;
  NoticeSeen = m;
  B->SaveSettings(settings());
}

bool Model::noticesUnread() const {
  return std::any_of(notices.list.begin(), notices.list.end(), [this](const auto& a) { return a.ID > NoticeSeen; });
}

// Shows the copy passed in at once, then replaces it with the fetched announcement; if the fetch
// fails, the copy stays beside the error.
void Model::showNotice(const account::Announcement& a) {
  notices.open = a;
  notices.openLoading = true;
  notices.openErr.clear();
  int64_t seq = ++notices.openSeq;
  auto shop = B->Shop();
  auto post = resultPost();
  int64_t id = a.ID;
  Go([shop, post, id, seq] {
    auto r = shop->Announcement(id);
    std::shared_ptr<const noticeText> body;
    if (r) body = readNotice(*r);
    post([r, seq, body](Model& m) {
      // Every opening and closing raises openSeq, so a reply lands only if nothing happened since
      // its request. Opening 1 and then 2 drops the reply for 1 and leaves openLoading set for 2.
      if (m.notices.openSeq != seq || !m.notices.open) return;
      m.notices.openLoading = false;
      if (!r) {
        m.notices.openErr = m.sessionErr(r.error());
        return;
      }
      m.notices.open = *r;
      m.keepReading(*r, body);
    });
  });
}

void Model::closeNoticeOpen() {
  notices.open.reset();
  notices.openSeq++;
  // Opened from the strip, the announcement has no list to return to, so the whole layer closes.
  if (notices.direct) closeNotices();
}

void Model::closeNotices() {
  notices.listOpen = false;
  notices.open.reset();
  notices.direct = false;
  notices.openSeq++;
}

// Compares days, not ids: a closed strip is due again once today() changes, whether or not its
// announcement was seen.
bool Model::noticeStripDue() const { return !notices.list.empty() && NoticeOff != today(); }

void Model::viewStripNotice() {
  if (notices.list.empty()) return;
  account::Announcement first = notices.list.front();
  notices.listOpen = true;
  notices.direct = true;
  markNoticesSeen();
  showNotice(first);
}

void Model::closeNoticeStrip() {
  NoticeOff = today();
  B->SaveSettings(settings());
}

std::shared_ptr<const noticeText> readNotice(const account::Announcement& a) {
  auto t = std::make_shared<noticeText>();
  t->blocks = account::richBlocks(a.Content);
  t->line = account::noticeLine(a);
  return t;
}

void Model::keepReading(const account::Announcement& a, std::shared_ptr<const noticeText> text) {
  auto& texts = notices.texts;
  // Emptied whole rather than by age: with 16 readings held, the next one leaves only itself.
  if (texts.size() >= noticeTextsKept) texts.clear();
  texts[{a.ID, a.Content}] = std::move(text);
}

// The reference lasts only as long as its map entry; a later reading may clear the map, so don't
// hold it across calls.
const noticeText& Model::noticeReading(const account::Announcement& a) {
  auto& texts = notices.texts;
  if (auto it = texts.find({a.ID, a.Content}); it != texts.end()) return *it->second;
  keepReading(a, readNotice(a));
  return *texts.find({a.ID, a.Content})->second;
}

std::pair<int, int> noticePictureSize(int w, int h) {
  if (w <= noticePictureWidth || w <= 0) return {w, h};
  // Adding w / 2 rounds to nearest: 1000 × 500 gives 234500 / 1000 = 234. For 4000 × 1 the result
  // is 0, which the next line raises to 1.
  int64_t scaled = (int64_t(h) * noticePictureWidth + w / 2) / w;
  return {noticePictureWidth, int(std::max<int64_t>(scaled, 1))};
}

void trimNoticeImages(noticeState& st) {
  int64_t pixels = 0;
  std::vector<std::pair<int64_t, std::string>> held;
  for (const auto& [src, img] : st.images) {
    // Waiting and failed entries hold no pixels and are never dropped, so a failed address isn't
    // downloaded again.
    if (img->src.Empty()) continue;
    pixels += int64_t(img->src.Width()) * img->src.Height();
    held.emplace_back(img->use, src);
  }
  // Pairs sort by use first, so the smallest counter, the picture asked for longest ago, goes
  // first.
  std::sort(held.begin(), held.end());
  for (const auto& [use, src] : held) {
    if (pixels <= noticePixelsKept) break;
    const auto& img = st.images[src];
    pixels -= int64_t(img->src.Width()) * img->src.Height();
    st.images.erase(src);
  }
}

std::shared_ptr<const noticeImage> Model::noticeImageOf(const std::string& src) {
  auto& images = notices.images;
  int64_t use = ++notices.imageUse;
  if (auto it = images.find(src); it != images.end()) {
    it->second->use = use;
    return it->second;
  }
  auto entry = std::make_shared<noticeImage>();
  entry->use = use;
  // Stored before the download starts, so that calls in later frames find this entry instead of
  // starting another.
  images[src] = entry;
  auto b = B;
  auto post = resultPost();
  Go([b, post, src, entry] {
    noticeImage got;
    auto bytes = b->FetchPicture(src);
    if (bytes) {
      // Decoded here and kept at the size it is drawn at, never the file's own.
      auto bmp = decodePicture(*bytes, noticePictureWidth, 1 << 14);
      if (bmp) {
        auto [w, h] = noticePictureSize(bmp->Width(), bmp->Height());
        got.src = bmp->Shrunk(w, h);
      }
    }
    got.failed = got.src.Empty();
    post([entry, got](Model& m) {
      // Fills the shared entry in place: callers already holding it see the picture, even if
      // trimming then drops it from the map.
      entry->src = got.src;
      entry->failed = got.failed;
      trimNoticeImages(m.notices);
    });
  });
  return entry;
}

}  // namespace gui
