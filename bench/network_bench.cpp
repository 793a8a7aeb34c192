// Frames of the network page in a harness window of 1280 × 860: the node monitor with 200 nodes and,
// beside it in the same run, the unlock board with 300 service cells over four regions; building and
// laying out one frame, and painting it. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "bench/screens.h"
#include "gui/gallery/gallery.h"
#include "gui/kit/resources.h"
#include "toolkit/testing/harness.h"

namespace {

// One window per board and count, never destroyed: Qt's statics may be gone before it at exit.
ui::testing::Harness& rig(int nodes, bool unlock = false) {
  static auto& rigs = *new std::map<std::pair<int, bool>, std::unique_ptr<ui::testing::Harness>>;
  auto& h = rigs[{nodes, unlock}];
  if (!h) {
    bench::setUpScreens();
    ui::testing::Options o;
    o.width = 1280;
    o.height = 860;
    h = std::make_unique<ui::testing::Harness>(unlock ? gui::gallery::UnlockView(nodes) : gui::gallery::NodesView(nodes), o);
    h->Frame();  // the first frame fills the text caches
    if (unlock && !h->Find("uit-sg|chatgpt-72")) {
      std::fprintf(stderr, "the unlock board does not show its cells\n");
      std::exit(1);
    }
  }
  return *h;
}

void NodesBuildLayout(benchmark::State& state) {
  auto& h = rig(int(state.range(0)));
  for (auto _ : state) h.Frame();
  state.counters["nodes"] = double(state.range(0));
}
BENCHMARK(NodesBuildLayout)->Arg(200)->Unit(benchmark::kMillisecond);

void NodesPaint(benchmark::State& state) {
  auto& h = rig(int(state.range(0)));
  h.Frame();
  for (auto _ : state) benchmark::DoNotOptimize(h.Render());
  state.counters["nodes"] = double(state.range(0));
}
BENCHMARK(NodesPaint)->Arg(200)->Unit(benchmark::kMillisecond);

void UnlockBuildLayout(benchmark::State& state) {
  auto& h = rig(int(state.range(0)), true);
  for (auto _ : state) h.Frame();
  state.counters["cells"] = double(state.range(0));
}
BENCHMARK(UnlockBuildLayout)->Arg(300)->Unit(benchmark::kMillisecond);

void UnlockPaint(benchmark::State& state) {
  auto& h = rig(int(state.range(0)), true);
  h.Frame();
  for (auto _ : state) benchmark::DoNotOptimize(h.Render());
  state.counters["cells"] = double(state.range(0));
}
BENCHMARK(UnlockPaint)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
