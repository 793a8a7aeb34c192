// Frames of the main screen: the root view signed in on the home page with 500 and with 10,000 nodes
// in the node column, in a harness window of 1100 × 720. Building and laying out one frame, painting
// it to an image, and both; a frame with the favourites dialog open over as many nodes; the heap per node that the model and a frame hold; and a real window's
// idle minute with a post a second, disconnected and connected (the duration ticking). Run with
// QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench/screens.h"
#include "gui/gallery/gallery.h"
#include "gui/kit/resources.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"
#include "toolkit/testing/harness.h"
#include "toolkit/window.h"

namespace {

using namespace std::chrono_literals;

constexpr float kWidth = 1100, kHeight = 720;

ui::testing::Options size() {
  ui::testing::Options o;
  o.width = kWidth;
  o.height = kHeight;
  return o;
}

// One window per node count and view, kept for the whole run and never destroyed: at exit Qt's own
// statics (fonts, glyph caches) may already be gone, and a window torn down after them corrupts the heap.
ui::testing::Harness& rig(int nodes, bool favourites = false) {
  static auto& rigs = *new std::map<std::pair<int, bool>, std::unique_ptr<ui::testing::Harness>>;
  auto& h = rigs[{nodes, favourites}];
  if (!h) {
    bench::setUpScreens();
    ui::View view = favourites ? gui::gallery::HomeFavoritesView(nodes) : gui::gallery::HomeNodesView(nodes);
    h = std::make_unique<ui::testing::Harness>(std::move(view), size());
    h->Frame();  // the first frame fills the text caches
  }
  return *h;
}

void HomeBuildLayout(benchmark::State& state) {
  auto& h = rig(int(state.range(0)));
  for (auto _ : state) h.Frame();
  state.counters["nodes"] = double(state.range(0));
}
BENCHMARK(HomeBuildLayout)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

void HomePaint(benchmark::State& state) {
  auto& h = rig(int(state.range(0)));
  h.Frame();
  for (auto _ : state) benchmark::DoNotOptimize(h.Render());
  state.counters["nodes"] = double(state.range(0));
}
BENCHMARK(HomePaint)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

void HomeFrame(benchmark::State& state) {
  auto& h = rig(int(state.range(0)));
  for (auto _ : state) {
    h.Frame();
    benchmark::DoNotOptimize(h.Render());
  }
  state.counters["nodes"] = double(state.range(0));
}
BENCHMARK(HomeFrame)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

void FavouritesDialogFrame(benchmark::State& state) {
  auto& h = rig(int(state.range(0)), true);
  for (auto _ : state) {
    h.Frame();
    benchmark::DoNotOptimize(h.Render());
  }
  state.counters["nodes"] = double(state.range(0));
}
BENCHMARK(FavouritesDialogFrame)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond);

// ---- Heap per node: the model's nodes, and what a frame keeps of them ----

// glibc's blocks in use, those it mapped on their own included (large arrays, before its threshold
// moves up), so a run and its repetitions count the same.
size_t heapInUse() {
  struct mallinfo2 i = mallinfo2();
  return i.uordblks + i.hblkhd;
}

void HomeHeapPerNode(benchmark::State& state) {
  bench::setUpScreens();
  const int nodes = int(state.range(0));
  for (auto _ : state) {
    ui::View empty = gui::gallery::HomeNodesView(0);
    size_t before = heapInUse();
    ui::View full = gui::gallery::HomeNodesView(nodes);
    size_t model = heapInUse() - before;

    // One window whose view switches from the empty model to the full one.
    ui::View* current = &empty;
    ui::testing::Harness h([&](ui::Context& ctx) { (*current)(ctx); }, size());
    h.Frame();
    h.Frame();
    before = heapInUse();
    current = &full;
    h.Frame();
    h.Frame();
    size_t frame = heapInUse() - before;
    state.counters["model_bytes_per_node"] = double(model) / nodes;
    state.counters["frame_bytes_per_node"] = double(frame) / nodes;
    state.counters["bytes_per_node"] = double(model + frame) / nodes;
  }
}
BENCHMARK(HomeHeapPerNode)->Arg(500)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- A real window with a post a second: a minute of posts ----

// The window and the model share one clock that only the posts move, a second each, so a minute of
// posts is a minute of the duration text.
template <bool kConnected>
void MinuteOfPosts(benchmark::State& state) {
  bench::setUpScreens();
  ui::Time t = ui::Time(std::chrono::milliseconds(1767225600000));
  std::shared_ptr<gui::Model> m = bench::homeModel([&t] { return t; }, "light", "US", "JP");
  if (kConnected) {
    m->State = gui::ConnState::Connected;
    m->ConnKind = m->Kind;
    m->Since = t - 5025s;
  }
  ui::WindowOptions o;
  o.width = kWidth;
  o.height = kHeight;
  o.clock = [&t] { return t; };
  ui::Window w([&](ui::Context& ctx) { gui::rootView(*m, ctx); }, o);
  m->Post = [&w](gui::Task f) { w.Post(std::move(f)); };
  w.Show();
  // Long enough for the frame, the update request and the paint to come through.
  auto settle = [] {
    auto end = std::chrono::steady_clock::now() + 25ms;
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  for (int i = 0; i < 50 && w.PaintedFrames() == 0; i++) settle();
  w.Post([] {});
  settle();
  settle();
  for (auto _ : state) {
    uint64_t frames = w.PaintedFrames();
    double pixels = w.PaintedPixels();
    for (int i = 0; i < 60; i++) {
      w.Post([&t] { t += 1s; });
      settle();
    }
    double painted = double(w.PaintedFrames() - frames);
    state.counters["frames_per_minute"] = painted;
    state.counters["pixels_per_minute"] = w.PaintedPixels() - pixels;
    state.counters["pixels_per_frame"] = painted > 0 ? (w.PaintedPixels() - pixels) / painted : 0;
    state.counters["window_pixels"] = double(kWidth * kHeight);
  }
}
void IdleMinuteDisconnected(benchmark::State& s) { MinuteOfPosts<false>(s); }
void IdleMinuteConnected(benchmark::State& s) { MinuteOfPosts<true>(s); }
BENCHMARK(IdleMinuteDisconnected)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(IdleMinuteConnected)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
