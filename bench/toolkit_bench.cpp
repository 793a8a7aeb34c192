// Frame times of the toolkit at 1200 × 840: building and laying out, then painting, a list of 1,000 rows
// (text, an icon and a badge each) and a canvas of 3,000 dots; whole frames (key, build, layout, paint)
// while typing into a form of ten inputs, and while a spinner turns. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <string>
#include <vector>

#include "toolkit/demo/demo.h"
#include "toolkit/engine.h"
#include "toolkit/testing/harness.h"

namespace {

constexpr float kWidth = 1200, kHeight = 840;

struct Rig {
  ui::Time now = ui::Time(std::chrono::seconds(1767225600));
  ui::detail::Engine engine;
  QImage image{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};

  explicit Rig(ui::View view) : engine(std::move(view), [this] { return now; }) {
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

// Ten labelled inputs, the first one focused: each frame types a character (or takes one back).
void FormTyping(benchmark::State& state) {
  std::vector<std::string> fields(10, "some text already typed");
  Rig rig([&](ui::Context& c) {
    c.Column([&] {
       for (int i = 0; i < 10; i++) {
         std::string key = "in-" + std::to_string(i);
         c.Key("f-" + key).Column([&] {
           c.Text("Field " + std::to_string(i) + " 字段").FontSize(13).Weight(600);
           c.Key(key)
               .Input(fields[size_t(i)])
               .Height(40)
               .Padding(0, 14)
               .Radius(10)
               .Border(1, ui::Color::Hex(0xE4E6EC))
               .Placeholder("请输入")
               .AutoFocus(i == 0);
         }).Gap(6);
       }
     })
        .Grow()
        .Padding(24)
        .Gap(10);
  });
  ui::detail::KeyInput type{ui::detail::EditAction::Insert, false, "字"};
  ui::detail::KeyInput back{ui::detail::EditAction::DeleteBack, false, {}};
  bool typing = true;
  for (auto _ : state) {
    rig.engine.Key(typing ? type : back);
    typing = !typing;
    rig.engine.Frame();
    rig.Paint();
  }
  state.counters["elements"] = double(rig.engine.Current().Count());
}
BENCHMARK(FormTyping)->Unit(benchmark::kMillisecond);

// A card with text and a turning spinner: the frames it keeps asking for, 16 ms apart.
void SpinnerFrames(benchmark::State& state) {
  Rig rig([](ui::Context& c) {
    c.Column([&] {
       c.Key("card")
           .Column([&] {
             c.Text("正在获取节点…").FontSize(13);
             c.Spinner().FontSize(22).TextColor(ui::Color::Hex(0x3366FF));
           })
           .Padding(48, 20)
           .Gap(10)
           .AlignItems(ui::Align::Center)
           .Radius(16)
           .Background(ui::Color::Hex(0xFFFFFF));
     })
        .Grow()
        .Center()
        .Background(ui::Color::Hex(0xF4F5F8));
  });
  for (auto _ : state) {
    rig.now += std::chrono::microseconds(16667);
    rig.engine.Frame();
    rig.Paint();
  }
  if (!rig.engine.NextFrameAt()) state.SkipWithError("the spinner stopped asking for frames");
}
BENCHMARK(SpinnerFrames)->Unit(benchmark::kMillisecond);

}  // namespace
