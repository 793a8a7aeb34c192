// The network page's poll loops. Each loop runs on a task of its own (never on a shared pool: a loop
// blocks between fetches) and carries the generation it was started with; every read and change of
// the state happens on the UI thread in a posted check or result, whose answer comes back through a
// one-slot queue.
#include <algorithm>
#include <cmath>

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

}  // namespace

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
