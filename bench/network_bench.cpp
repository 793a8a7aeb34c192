// Frames of the node monitor: the network page with 200 nodes in a harness window of 1280 × 860,
// building and laying out one frame, and painting it. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "gui/gallery/gallery.h"
#include "gui/kit/resources.h"
#include "toolkit/testing/harness.h"

namespace {

// One window per node count, never destroyed: Qt's statics may be gone before it at exit.
ui::testing::Harness& rig(int nodes) {
  static auto& rigs = *new std::map<int, std::unique_ptr<ui::testing::Harness>>;
  auto& h = rigs[nodes];
  if (!h) {
    ui::testing::EnsureApplication();
    if (auto r = gui::loadResources(); !r) {
      std::fprintf(stderr, "%s\n", r.error().Text().c_str());
      std::exit(1);
    }
    ui::testing::Options o;
    o.width = 1280;
    o.height = 860;
    h = std::make_unique<ui::testing::Harness>(gui::gallery::NodesView(nodes), o);
    h->Frame();  // the first frame fills the text caches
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

}  // namespace
