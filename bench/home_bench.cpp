// Frames of the main screen: the root view signed in on the home page with 500 nodes in the node
// column, in a harness window of 1100 × 720. Building and laying out one frame, painting it to an
// image, and both. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "gui/gallery/gallery.h"
#include "gui/kit/resources.h"
#include "toolkit/testing/harness.h"

namespace {

constexpr int kNodes = 500;

ui::testing::Harness& rig() {
  static ui::testing::Harness* h = [] {
    ui::testing::EnsureApplication();
    if (auto r = gui::loadResources(); !r) {
      std::fprintf(stderr, "%s\n", r.error().Text().c_str());
      std::exit(1);
    }
    ui::testing::Options o;
    o.width = 1100;
    o.height = 720;
    auto* harness = new ui::testing::Harness(gui::gallery::HomeNodesView(kNodes), o);
    harness->Frame();  // the first frame fills the text caches
    return harness;
  }();
  return *h;
}

void HomeBuildLayout(benchmark::State& state) {
  auto& h = rig();
  for (auto _ : state) h.Frame();
  state.counters["nodes"] = kNodes;
}
BENCHMARK(HomeBuildLayout)->Unit(benchmark::kMillisecond);

void HomePaint(benchmark::State& state) {
  auto& h = rig();
  h.Frame();
  for (auto _ : state) benchmark::DoNotOptimize(h.Render());
}
BENCHMARK(HomePaint)->Unit(benchmark::kMillisecond);

void HomeFrame(benchmark::State& state) {
  auto& h = rig();
  for (auto _ : state) {
    h.Frame();
    benchmark::DoNotOptimize(h.Render());
  }
}
BENCHMARK(HomeFrame)->Unit(benchmark::kMillisecond);

}  // namespace
