// The globe on the connection card. A frame of the home page (1100 × 720, 500 nodes) while only the
// route layer animates and while the view turns (the dots layer repainted every frame), with the pixels
// each frame damages; the dots layer alone on a cache miss against a hit; and a real window's process
// CPU over 30 s with the route animating at 25 frames a second, shown and hidden. Run with
// QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/screens.h"
#include "gui/gallery/gallery.h"
#include "gui/home/globe.h"
#include "gui/kit/resources.h"
#include "gui/model/model.h"
#include "gui/shell/view.h"
#include "toolkit/engine.h"
#include "toolkit/testing/harness.h"
#include "toolkit/window.h"

namespace {

using namespace std::chrono_literals;

constexpr float kWidth = 1100, kHeight = 720;

// A signed-in home page with 500 nodes, half in Japan and half in the US, the first chosen.
std::shared_ptr<gui::Model> homeModel(std::function<ui::Time()> now) {
  return bench::homeModel(std::move(now), "dark", "JP", "US");
}

// Kept for the whole run and never destroyed (Qt's statics may be gone at exit).
struct rig {
  std::unique_ptr<ui::testing::Harness> h;
  std::shared_ptr<gui::Model> m;
  QImage image;
};

rig& homeRig() {
  static rig* r = [] {
    bench::setUpScreens();
    auto* r = new rig;
    ui::testing::Options o;
    o.width = kWidth;
    o.height = kHeight;
    // The harness builds its first frame before it is assigned: that one reads its start time.
    r->m = homeModel([r] { return r->h ? r->h->Now() : ui::testing::Options{}.start; });
    r->h = std::make_unique<ui::testing::Harness>([r](ui::Context& ctx) { gui::rootView(*r->m, ctx); }, o);
    r->h->Frame();
    r->image = QImage(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    r->image.fill(Qt::white);
    return r;
  }();
  return *r;
}

// Seconds spent building and laying out frames, and painting their damage.
double buildSeconds = 0, paintSeconds = 0;

// One 40 ms frame: built, then only its damage painted, as the window does.
double frame(rig& r) {
  auto t0 = std::chrono::steady_clock::now();
  r.h->Advance(40ms);
  auto t1 = std::chrono::steady_clock::now();
  ui::detail::Engine& e = r.h->GetWindow().EngineRef();
  ui::detail::Damage d = e.TakeDamage();
  {
    QPainter p(&r.image);
    e.Paint(p, 1, &d);
  }
  buildSeconds += std::chrono::duration<double>(t1 - t0).count();
  paintSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  double px = 0;
  for (const ui::Rect& rect : d.rects) px += double(rect.w) * rect.h;
  return d.full ? double(kWidth * kHeight) : px;
}

// Argument 1: the dark look, whose 85 % group opacity adds a layer.
void HomeFrameRouteAnimating(benchmark::State& state) {
  rig& r = homeRig();
  buildSeconds = paintSeconds = 0;
  r.m->Look = state.range(0) ? "dark" : "light";
  r.m->Selected = r.m->Servers[0].Name;
  r.h->GetWindow().Redraw();  // the model changed behind the window's back
  r.h->Advance(2s);           // any turn is over
  double px = 0;
  int64_t n = 0;
  uint64_t builds = r.h->GetWindow().EngineRef().BuildCount();
  for (auto _ : state) {
    px += frame(r);
    n++;
  }
  builds = r.h->GetWindow().EngineRef().BuildCount() - builds;
  state.counters["damaged_px_per_frame"] = n ? px / double(n) : 0;
  state.counters["globe_px"] = double(gui::globeW * gui::globeH);
  state.counters["build_ms"] = n ? 1000 * buildSeconds / double(n) : 0;
  state.counters["built_per_frame"] = n ? double(builds) / double(n) : 0;
  state.counters["paint_ms"] = n ? 1000 * paintSeconds / double(n) : 0;
}
BENCHMARK(HomeFrameRouteAnimating)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void HomeFrameTurning(benchmark::State& state) {
  rig& r = homeRig();
  r.m->Look = "dark";
  r.h->GetWindow().Redraw();
  double px = 0;
  int64_t n = 0, i = 0;
  for (auto _ : state) {
    // A new country every 0.8 s, so every frame falls inside a turn.
    if (i++ % 20 == 0) {
      state.PauseTiming();
      r.m->Selected = r.m->Servers[size_t(i / 20) % 2].Name;
      r.h->GetWindow().Redraw();
      state.ResumeTiming();
    }
    px += frame(r);
    n++;
  }
  state.counters["damaged_px_per_frame"] = n ? px / double(n) : 0;
}
BENCHMARK(HomeFrameTurning)->Unit(benchmark::kMillisecond);

// ---- The dots layer alone: a canvas of the globe's size whose cache version moves or stays ----

template <bool kMiss>
void DotsLayer(benchmark::State& state) {
  bench::setUpScreens();
  uint64_t version = 1;
  gui::lonLat c = gui::globeTarget(139.69, 35.69);
  gui::globeDotsPaint dots{gui::newProjection(c[0], c[1]), gui::globeCountryIndex("JP"), "JP", true,
                           gui::globeRouteColor(false)};
  ui::testing::Options o;
  o.width = gui::globeW;
  o.height = gui::globeH;
  ui::testing::Harness h([&](ui::Context& ctx) {
    ctx.Key("dots").Canvas(dots).Size(gui::globeW, gui::globeH).CacheVersion(version);
  }, o);
  h.Frame();
  ui::detail::Engine& e = h.GetWindow().EngineRef();
  QImage image(int(gui::globeW), int(gui::globeH), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    if (kMiss) version++;
    h.Frame();
    ui::detail::Damage d = e.TakeDamage();
    QPainter p(&image);
    e.Paint(p, 1, &d);
  }
  state.counters["dots"] = double(gui::globeData().Dots.size());
}
void DotsLayerCacheMiss(benchmark::State& s) { DotsLayer<true>(s); }
void DotsLayerCacheHit(benchmark::State& s) { DotsLayer<false>(s); }
BENCHMARK(DotsLayerCacheMiss)->Unit(benchmark::kMicrosecond);
BENCHMARK(DotsLayerCacheHit)->Unit(benchmark::kMicrosecond);

// ---- A real window for 30 s: process CPU while the route animates, shown and hidden ----

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

template <bool kHidden>
void ThirtySeconds(benchmark::State& state) {
  bench::setUpScreens();
  std::shared_ptr<gui::Model> m = homeModel([] { return std::chrono::system_clock::now(); });
  ui::WindowOptions o;
  o.width = kWidth;
  o.height = kHeight;
  ui::Window w([&](ui::Context& ctx) { gui::rootView(*m, ctx); }, o);
  m->Post = [&w](gui::Task f) { w.Post(std::move(f)); };
  w.Show();
  // The event loop as the program runs it, sleeping between events.
  auto run = [](std::chrono::milliseconds d) {
    QEventLoop loop;
    QTimer::singleShot(d, &loop, &QEventLoop::quit);
    loop.exec();
  };
  run(2s);  // first frames, the turn of the first aim, font caches
  if (kHidden) {
    w.Hide();
    run(200ms);
  }
  for (auto _ : state) {
    uint64_t frames = w.FrameCount(), painted = w.PaintedFrames(), built = w.EngineRef().BuildCount();
    double cpu = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    run(30s);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu_percent_of_a_core"] = 100 * (cpuSeconds() - cpu) / wall;
    state.counters["frames_per_second"] = double(w.FrameCount() - frames) / wall;
    state.counters["painted_per_second"] = double(w.PaintedFrames() - painted) / wall;
    state.counters["built_per_second"] = double(w.EngineRef().BuildCount() - built) / wall;
  }
}
void ThirtySecondsShown(benchmark::State& s) { ThirtySeconds<false>(s); }
void ThirtySecondsHidden(benchmark::State& s) { ThirtySeconds<true>(s); }
BENCHMARK(ThirtySecondsShown)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(ThirtySecondsHidden)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
