// Frame times of the toolkit at 1200 × 840: building and laying out, then painting, a list of 1,000 rows
// (text, an icon and a badge each) and a canvas of 3,000 dots. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <chrono>

#include "toolkit/demo/demo.h"
#include "toolkit/engine.h"
#include "toolkit/testing/harness.h"

namespace {

constexpr float kWidth = 1200, kHeight = 840;

struct Rig {
  ui::detail::Engine engine;
  QImage image{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};

  explicit Rig(ui::View view) : engine(std::move(view), nullptr) {
    ui::testing::EnsureApplication();
    ui::detail::WindowMetrics m;
    m.size = {kWidth, kHeight};
    engine.SetMetrics(m);
    engine.Frame();  // the first frame fills the text caches
    Paint();
  }
  void Paint() {
    QPainter p(&image);
    engine.Paint(p, 1);
  }
};

void ListBuildLayout(benchmark::State& state) {
  Rig rig([](ui::Context& c) { ui::demo::ListRows(c, 1000); });
  for (auto _ : state) {
    rig.engine.Invalidate();
    rig.engine.Frame();
  }
  state.counters["elements"] = double(rig.engine.Current().Count());
}
BENCHMARK(ListBuildLayout)->Unit(benchmark::kMillisecond);

void ListPaint(benchmark::State& state) {
  Rig rig([](ui::Context& c) { ui::demo::ListRows(c, 1000); });
  for (auto _ : state) rig.Paint();
}
BENCHMARK(ListPaint)->Unit(benchmark::kMillisecond);

void DotsBuildLayout(benchmark::State& state) {
  Rig rig([](ui::Context& c) { ui::demo::DotCanvas(c, 3000); });
  for (auto _ : state) {
    rig.engine.Invalidate();
    rig.engine.Frame();
  }
}
BENCHMARK(DotsBuildLayout)->Unit(benchmark::kMillisecond);

void DotsPaint(benchmark::State& state) {
  Rig rig([](ui::Context& c) { ui::demo::DotCanvas(c, 3000); });
  for (auto _ : state) rig.Paint();
}
BENCHMARK(DotsPaint)->Unit(benchmark::kMillisecond);

}  // namespace
