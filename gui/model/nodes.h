#pragma once
// The network page: the node monitor's statistics and the unlock board's snapshot, each kept fresh by
// a poll loop on a background task. The loops touch no state: they ask the UI thread before each
// fetch and after each result, and wait for the answer on a one-slot queue. Operations are Model's
// (nodes.cpp).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "account/nodes.h"
#include "account/unlock.h"
#include "gui/records.h"
#include "internal/error.h"
#include "toolkit/image.h"

namespace gui {

// One answer handed from the UI thread to a waiting task. A closed slot releases the waiter with
// nothing, so a task whose question is dropped (the model is gone) never waits for good.
template <typename T>
class oneSlot {
 public:
  void put(T v) {
    std::lock_guard lock(mu_);
    if (value_ || closed_) return;
    value_ = std::move(v);
    cv_.notify_all();
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  // The answer, or nothing once the slot is closed without one.
  std::optional<T> take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return value_ || closed_; });
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
  bool closed_ = false;
};

// How a poll loop sleeps between fetches; tests replace it.
using WaitFunc = std::function<void(std::chrono::milliseconds)>;

// The node monitor's pause between a handled result and the next fetch.
inline constexpr std::chrono::milliseconds nodesEvery{2000};

// One screenshot of the cache: the bitmap (empty while loading and after a failure) and when it was
// last asked for.
struct unlockPic {
  ui::Bitmap bmp;
  int64_t use = 0;
};

// Screenshots the cache keeps once a picture arrives.
inline constexpr size_t unlockPicsKept = 64;

struct unlockState {
  std::string err;  // the last fetch's error while no snapshot is held
  std::shared_ptr<const account::UnlockData> data;  // replaced whole by each success
  Time at{};
  bool stale = false;  // the last fetch failed while a snapshot was held
  std::string view;    // "", "ai", "streaming", "region" or "browser"
  std::string region;
  std::string open;     // row key of the expanded service row
  std::string day;      // row key of the service whose screenshots are shown
  std::optional<account::UnlockShot> zoom;
  std::string zoomKey;
  bool polling = false;
  int64_t seq = 0;
  std::map<std::string, ui::Bitmap> icons;  // by cell id
  std::map<std::string, bool> loading;      // logos asked for, once a run
  std::map<std::string, unlockPic> pics;    // by path, "@" and size
  int64_t picUse = 0;

  // Drops the least recently asked-for screenshots beyond unlockPicsKept.
  void trimPictures();
  // The category of the view: "ai" or "streaming", else empty.
  std::string cat() const;
  // The snapshot's region keyed region; when none is, region becomes the first region's key. Nothing
  // without a snapshot.
  const account::UnlockRegion* pickedRegion();
};

struct nodesState {
  std::string tab;  // "" the node monitor, "unlock" the unlock board
  unlockState unlock;
  bool loading = false;  // a poll started while no statistics were held
  std::string err;       // the last fetch's error while no statistics are held
  std::shared_ptr<const account::NodeStats> stats;  // never cleared
  Time at{};
  std::string region;  // the location filter; empty for all nodes
  bool polling = false;
  int64_t seq = 0;
  WaitFunc wait = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
};

// Decodes a downloaded picture no larger than maxWidth × maxHeight (aspect kept). Only raster formats
// known by their first bytes (PNG, JPEG, GIF, BMP, WebP), and only when the size in their header is
// within the toolkit's picture limits (its bytes at the declared depth too), so a small file cannot
// ask for a huge allocation. Two decode at once in the process and the others wait their turn: every
// picture gets a task of its own, and each may hold up to 64 MiB at its full size.
internal::Result<ui::Bitmap> decodePicture(std::string_view bytes, int maxWidth, int maxHeight);
inline internal::Result<ui::Bitmap> decodePicture(std::string_view bytes, int maxSide) {
  return decodePicture(bytes, maxSide, maxSide);
}

// The unlock poll's pause after a fetch: RefreshSecs of the held snapshot, at least 15 s and at most a
// day; 60 s without a snapshot or without a positive RefreshSecs.
std::chrono::milliseconds unlockInterval(const account::UnlockData* data);

}  // namespace gui
