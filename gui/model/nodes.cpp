// The network page's poll loops. Each loop runs on a task of its own (never on a shared pool: a loop
// blocks between fetches) and carries the generation it was started with; every read and change of
// the state happens on the UI thread in a posted check or result, whose answer comes back through a
// one-slot queue.
#include <algorithm>
#include <cmath>
#include <semaphore>

#include "gui/model/model.h"

namespace gui {

namespace {

// Closes the slot when the last copy of the posted function goes, run or dropped: a waiting task is
// then released even when the model is gone and the function never runs.
template <typename T>
struct slotCloser {
  explicit slotCloser(std::shared_ptr<oneSlot<T>> s) : slot(std::move(s)) {}
  slotCloser(const slotCloser&) = delete;
  slotCloser& operator=(const slotCloser&) = delete;
  ~slotCloser() { slot->close(); }
  std::shared_ptr<oneSlot<T>> slot;
};

// Runs ask on the UI thread and waits for its answer; nothing when it was dropped.
template <typename T>
std::optional<T> askUI(const ResultPost& post, std::function<T(Model&)> ask) {
  auto slot = std::make_shared<oneSlot<T>>();
  auto closer = std::make_shared<slotCloser<T>>(slot);
  post([closer, ask = std::move(ask)](Model& m) { closer->slot->put(ask(m)); });
  closer.reset();
  return slot->take();
}

bool onMonitor(const Model& m) { return m.page == Page::Nodes && m.nodes.tab.empty(); }
bool onUnlock(const Model& m) { return m.page == Page::Nodes && m.nodes.tab == "unlock"; }

// The node loop's question before each fetch and after each result, once the result is applied.
bool nodesGoOn(Model& m, int64_t seq) {
  if (seq != m.nodes.seq) return false;  // a newer loop owns polling
  if (onMonitor(m)) return true;
  m.nodes.polling = false;
  return false;
}

bool unlockGoOn(Model& m, int64_t seq) {
  if (seq != m.nodes.unlock.seq) return false;
  if (onUnlock(m)) return true;
  m.nodes.unlock.polling = false;
  return false;
}

// Picture downloads at once; the others wait their turn on their own tasks.
std::counting_semaphore<4> pictureTurns{4};

uint32_t be32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}
uint32_t be16(std::string_view b, size_t at) { return uint32_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]); }
uint32_t le16(std::string_view b, size_t at) { return uint32_t(uint8_t(b[at + 1])) << 8 | uint8_t(b[at]); }
uint32_t le24(std::string_view b, size_t at) { return le16(b, at) | uint32_t(uint8_t(b[at + 2])) << 16; }
uint32_t le32(std::string_view b, size_t at) { return le24(b, at) | uint32_t(uint8_t(b[at + 3])) << 24; }

struct pictureSize {
  int64_t w = 0, h = 0;
  int64_t bytesPerPixel = 4;  // decoded
};

// The size a raster picture's header declares; nothing for anything else (SVG included).
std::optional<pictureSize> headerSize(std::string_view b) {
  if (b.size() >= 26 && b.starts_with("\x89PNG\r\n\x1a\n") && b.substr(12, 4) == "IHDR") {
    // 16 bits a channel decodes at 8 bytes a pixel (2 for grey alone).
    int64_t bytes = uint8_t(b[24]) == 16 ? (uint8_t(b[25]) == 0 ? 2 : 8) : 4;
    return pictureSize{be32(b, 16), be32(b, 20), bytes};
  }
  if (b.size() >= 10 && (b.starts_with("GIF87a") || b.starts_with("GIF89a"))) return pictureSize{le16(b, 6), le16(b, 8)};
  if (b.size() >= 26 && b.starts_with("BM")) {
    auto h = int64_t(int32_t(le32(b, 22)));
    return pictureSize{int64_t(int32_t(le32(b, 18))), h < 0 ? -h : h};
  }
  if (b.size() >= 30 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") {
    std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8 ") return pictureSize{le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff};
    if (chunk == "VP8L") {
      uint32_t bits = le32(b, 21);
      return pictureSize{1 + (bits & 0x3fff), 1 + ((bits >> 14) & 0x3fff)};
    }
    if (chunk == "VP8X") return pictureSize{1 + int64_t(le24(b, 24)), 1 + int64_t(le24(b, 27))};
    return std::nullopt;
  }
  if (b.size() >= 4 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8) {
    size_t i = 2;
    while (i + 9 <= b.size()) {
      if (uint8_t(b[i]) != 0xFF) return std::nullopt;
      uint8_t m = uint8_t(b[i + 1]);
      if (m == 0xFF) {
        i++;
        continue;
      }
      if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
        i += 2;
        continue;
      }
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
        return pictureSize{be16(b, i + 7), be16(b, i + 5)};
      if (m == 0xDA || m == 0xD9) return std::nullopt;  // image data before any frame header
      i += 2 + be16(b, i + 2);
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Decodes at once, each holding a picture at its full size until it is shrunk.
std::counting_semaphore<2> decodeTurns{2};

}  // namespace

internal::Result<ui::Bitmap> decodePicture(std::string_view bytes, int maxWidth, int maxHeight) {
  auto size = headerSize(bytes);
  if (!size) return internal::Fail("不支持的图片格式");
  if (size->w <= 0 || size->h <= 0 || size->w > ui::kMaxPictureSide || size->h > ui::kMaxPictureSide ||
      size->w * size->h > ui::kMaxPicturePixels || size->w * size->h * size->bytesPerPixel > ui::kMaxPictureBytes)
    return internal::Fail("图片尺寸过大");
  decodeTurns.acquire();
  auto bmp = ui::Bitmap::Decode(bytes);
  if (bmp) *bmp = bmp->Shrunk(maxWidth, maxHeight);
  decodeTurns.release();
  if (!bmp) return std::unexpected(bmp.error());
  return *bmp;
}

void unlockState::trimPictures() {
  if (pics.size() <= unlockPicsKept) return;
  std::vector<std::pair<int64_t, std::string>> order;
  for (const auto& [key, pic] : pics) order.emplace_back(pic.use, key);
  std::sort(order.begin(), order.end());
  size_t extra = pics.size() - unlockPicsKept;
  for (size_t i = 0; i < extra; i++) pics.erase(order[i].second);
}

ui::Bitmap Model::unlockIcon(const std::string& id) {
  auto& u = nodes.unlock;
  if (u.loading.contains(id)) {
    auto it = u.icons.find(id);
    return it != u.icons.end() ? it->second : ui::Bitmap();
  }
  if (!u.data) return {};
  std::string path = u.data->IconPath(id);
  if (path.empty()) return {};
  u.loading[id] = true;
  auto b = B;
  auto post = resultPost();
  Go([b, post, id, path] {
    pictureTurns.acquire();
    auto bytes = b->UnlockIcon(path);
    pictureTurns.release();
    if (!bytes) return;
    auto bmp = decodePicture(*bytes, 96);
    if (!bmp) return;
    post([id, bmp = *bmp](Model& m) { m.nodes.unlock.icons[id] = bmp; });
  });
  return {};
}

ui::Bitmap Model::unlockPicture(const std::string& path, int size) {
  if (path.empty()) return {};
  auto& u = nodes.unlock;
  int64_t use = ++u.picUse;
  std::string key = path + "@" + std::to_string(size);
  if (auto it = u.pics.find(key); it != u.pics.end()) {
    it->second.use = use;
    return it->second.bmp;
  }
  u.pics[key] = unlockPic{{}, use};
  auto b = B;
  auto post = resultPost();
  Go([b, post, key, path, size] {
    pictureTurns.acquire();
    auto bytes = b->UnlockIcon(path);
    pictureTurns.release();
    if (!bytes) return;
    auto bmp = decodePicture(*bytes, size);
    if (!bmp) return;
    post([key, bmp = *bmp](Model& m) {
      // Looked up again by key: an entry evicted while its download ran is gone, and the picture with it.
      auto& u = m.nodes.unlock;
      auto it = u.pics.find(key);
      if (it == u.pics.end()) return;
      it->second.bmp = bmp;
      u.trimPictures();
    });
  });
  return {};
}

bool Model::stillPolling(const ResultPost& post, std::function<bool(Model&)> check) {
  return askUI<bool>(post, std::move(check)).value_or(false);
}

std::chrono::milliseconds unlockInterval(const account::UnlockData* data) {
  using std::chrono::seconds;
  if (!data || data->Display.RefreshSecs <= 0) return seconds(60);
  // A day at most: a huge interval from the server would stop the board for good.
  return seconds(std::clamp<int64_t>(data->Display.RefreshSecs, 15, 86400));
}

std::string unlockState::cat() const { return view == "ai" || view == "streaming" ? view : ""; }

const account::UnlockRegion* unlockState::pickedRegion() {
  if (!data || data->Regions.empty()) return nullptr;
  for (const auto& r : data->Regions)
    if (r.Key == region) return &r;
  region = data->Regions.front().Key;
  return &data->Regions.front();
}

void Model::openNodes() {
  page = Page::Nodes;
  if (nodes.tab == "unlock") pollUnlock();
  else pollNodes();
}

void Model::pollNodes() {
  if (nodes.polling) return;
  nodes.polling = true;
  if (!nodes.stats) nodes.loading = true;
  int64_t seq = ++nodes.seq;
  auto shop = B->Shop();
  auto post = resultPost();
  WaitFunc wait = nodes.wait;
  auto ui = std::this_thread::get_id();
  Go([shop, post, seq, wait, ui] {
    // A Go that ran the task in place (no thread could be started) must not block the UI thread: the
    // loop gives up and polling stays set until the page is opened again.
    if (std::this_thread::get_id() == ui) return;
    for (;;) {
      if (!stillPolling(post, [seq](Model& m) { return nodesGoOn(m, seq); })) return;
      auto r = shop->NodeStats();
      auto goOn = askUI<bool>(post, [seq, r = std::move(r)](Model& m) {
        if (seq != m.nodes.seq) return false;
        m.nodes.loading = false;
        if (r) {
          m.nodes.stats = std::make_shared<const account::NodeStats>(*r);
          m.nodes.at = m.now();
          m.nodes.err.clear();
        } else if (!m.nodes.stats) {
          m.nodes.err = r.error().Text();
        }
        return nodesGoOn(m, seq);
      });
      if (!goOn.value_or(false)) return;
      wait(nodesEvery);
    }
  });
}

void Model::retryNodes() {
  nodes.polling = false;
  nodes.err.clear();
  pollNodes();
}

void Model::netTab(const std::string& tab) {
  nodes.seq++;
  nodes.polling = false;
  nodes.unlock.seq++;
  nodes.unlock.polling = false;
  nodes.tab = tab;
  openNodes();
}

void Model::pollUnlock() {
  auto& u = nodes.unlock;
  if (u.polling) return;
  u.polling = true;
  int64_t seq = ++u.seq;
  auto shop = B->Shop();
  auto post = resultPost();
  WaitFunc wait = nodes.wait;
  auto ui = std::this_thread::get_id();
  Go([shop, post, seq, wait, ui] {
    if (std::this_thread::get_id() == ui) return;  // as for the node loop
    for (;;) {
      if (!stillPolling(post, [seq](Model& m) { return unlockGoOn(m, seq); })) return;
      auto r = shop->UnlockData();
      // The answer carries the pause, read from the snapshot held once the result is applied.
      using answer = std::pair<bool, std::chrono::milliseconds>;
      auto a = askUI<answer>(post, [seq, r = std::move(r)](Model& m) -> answer {
        auto& u = m.nodes.unlock;
        if (seq != u.seq) return {false, {}};
        if (r) {
          u.data = std::make_shared<const account::UnlockData>(*r);
          u.at = m.now();
          u.err.clear();
          u.stale = false;
        } else if (u.data) {
          u.stale = true;
        } else {
          u.err = r.error().Text();
        }
        return {unlockGoOn(m, seq), unlockInterval(u.data.get())};
      });
      if (!a || !a->first) return;
      wait(a->second);
    }
  });
}

void Model::retryUnlock() {
  nodes.unlock.polling = false;
  nodes.unlock.err.clear();
  pollUnlock();
}

}  // namespace gui
