// Frame times of the toolkit at 1200 × 840: building and laying out, then painting, a list of 1,000 rows
// (text, an icon and a badge each) and a canvas of 3,000 dots; whole frames (key, build, layout, paint)
// while typing into a form of ten inputs, and while a spinner turns; key lookups (Find, Occurrence,
// LastRect) on a 5,000-element tree through the key index and through the tree search it replaced.
// Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QCoreApplication>
#include <QPainter>
#include <malloc.h>
#include <chrono>
#include <string>
#include <vector>

#include "toolkit/demo/demo.h"
#include "toolkit/engine.h"
#include "toolkit/testing/harness.h"
#include "toolkit/window.h"

namespace {

// Both the logical size given to the engine and the pixel size of the image, so one unit of layout
// is one pixel of the raster target.
constexpr float kWidth = 1200, kHeight = 840;

// Holds one view, its engine and the image it paints into. A benchmark builds a rig outside its
// timed loop, then repeats the steps it wants measured: Invalidate and Frame for build and layout,
// Paint for drawing, or a whole frame. The engine's clock captures this rig's address, so a rig
// must stay where it was constructed and not be copied or moved.
struct Rig {
  // The clock stands still unless a benchmark moves it, so time-driven work adds nothing to the
  // others. It is declared before engine, whose clock reads it, so it is already set when the
  // engine is constructed.
  ui::Time now = ui::Time(std::chrono::seconds(1767225600));
  ui::detail::Engine engine;
  // Premultiplied ARGB is the format Qt's raster painter blends into directly, which keeps pixel
  // conversion out of the paint times.
  QImage image{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};

  explicit Rig(ui::View view) : engine(std::move(view), [this] { return now; }) {
    // Has to come before the first Frame and Paint, because Qt needs its application object before
    // fonts and text can be used.
    ui::testing::EnsureApplication();
    ui::detail::WindowMetrics m;
    m.size = {kWidth, kHeight};
    // The size must be known before the first frame, or that layout would not be the one measured
    // later.
    engine.SetMetrics(m);
    engine.Frame();  // the first frame fills the text caches
    // One paint ahead of the timed loop, so that whatever is set up on first drawing is not
    // charged to the first iteration.
    Paint();
  }
  void Paint() {
    // The image is not cleared between paints: each one draws over the last. The painter ends when
    // it goes out of scope, so its teardown is part of the measured time.
    QPainter p(&image);
    engine.Paint(p, 1);
  }
};

void ListBuildLayout(benchmark::State& state) {
  Rig rig([](ui::Context& c) { ui::demo::ListRows(c, 1000); });
  for (auto _ : state) {
    // Asks for a rebuild before each Frame, since nothing in the view or the clock has changed
    // since the last one.
    rig.engine.Invalidate();
    rig.engine.Frame();
  }
  // Read after the loop, so counting the tree is not timed. The counter puts the frame time in
  // relation to the size of the tree.
  state.counters["elements"] = double(rig.engine.Current().Count());
}
BENCHMARK(ListBuildLayout)->Unit(benchmark::kMillisecond);

void ListPaint(benchmark::State& state) {
  Rig rig([](ui::Context& c) { ui::demo::ListRows(c, 1000); });
  // The tree from the rig's first frame is painted again and again. No Frame runs here, so build
  // and layout stay out of the figure.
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
  // Declared before the rig because the view and its inputs refer to these strings by reference;
  // they must outlive the engine.
  std::vector<std::string> fields(10, "some text already typed");
  Rig rig([&](ui::Context& c) {
    c.Column([&] {
       for (int i = 0; i < 10; i++) {
         // The input and the column around it need keys of their own: for i = 3 they are "in-3"
         // and "f-in-3".
         std::string key = "in-" + std::to_string(i);
         c.Key("f-" + key).Column([&] {
           c.Text("Field " + std::to_string(i) + " 字段").FontSize(13).Weight(600);
           // Only input 0 asks for focus, and the key events below carry no target, so the typing
           // depends on this focus.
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
  // Insert and delete alternate, so the field is never more than one character longer than at the
  // start. Typing alone would make the text, and with it the frame time, grow with the number of
  // iterations.
  bool typing = true;
  for (auto _ : state) {
    rig.engine.Key(typing ? type : back);
    typing = !typing;
    // No Invalidate here: the frame has to follow from the key event itself, as it would in a
    // running form.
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
    // About one sixtieth of a second (1,000,000 / 60 = 16,667 µs). The step comes before Frame
    // because the engine reads the time through the rig's clock; without it the spinner would
    // stand at one angle.
    rig.now += std::chrono::microseconds(16667);
    rig.engine.Frame();
    rig.Paint();
  }
  // Guards the meaning of the result: if no further frame is asked for after the last one, the
  // loop was timing a still card, and the run is reported as an error.
  if (!rig.engine.NextFrameAt()) state.SkipWithError("the spinner stopped asking for frames");
}
BENCHMARK(SpinnerFrames)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- A node-list-like page of 10,000 rows (icon, name, badge, probe button) ----

namespace nodes {

// Parsed on the first call and shared by every row after that. The rig's first frame makes that
// call, so parsing stays outside the timed loops.
const ui::Svg& Globe() {
  static const ui::Svg svg = ui::Svg::Parse(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><circle cx="8" cy="8" r="7"/></svg>)").value();
  return svg;
}

// One row, built the same way for the list and for the plain scroll, so that the two differ only
// in how rows are supplied. The same key names the row and asks for its hover state; the two uses
// must stay equal or the background would not follow the pointer.
void Row(ui::Context& c, int i) {
  std::string key = "node-" + std::to_string(i);
  c.Key(key)
      .Row([&] {
        c.Icon(Globe()).Size(16, 16);
        c.Text("香港 " + std::to_string(i) + " · HK-BGP").Grow().Ellipsis();
        // The remainder varies the label between 20 and 199 ms, for example 25 ms for row 185, so
        // the badges do not all hold one text.
        c.Text(std::to_string(20 + i % 180) + " ms").FontSize(12).Padding(2, 8).Radius(9).Background(ui::Color::Hex(0xE8F5EE));
        c.Key("probe-" + std::to_string(i)).Text("测速").Padding(4, 10).Radius(8).Border(1, ui::Color::Hex(0xE4E6EC))
            .OnClick([] {});
      })
      .Grow()
      .Gap(10)
      .Padding(0, 16)
      .AlignItems(ui::Align::Center)
      .Background(c.Hovered(key) ? ui::Color::Hex(0xF2F2F4) : ui::Color());
}

// With list set, rows come from a callback by index; otherwise all 10,000 are built inside a
// scroll area. Either way the content is 10,000 × 44 = 440,000 high, against a window of 840.
void Page(ui::Context& c, bool list) {
  c.Column([&] {
     c.Text("节点列表").FontSize(18).Height(48).NoShrink();
     if (list) {
       c.Key("nodes").List(10000, 44, [&](int i) { Row(c, i); }).Grow();
     } else {
       c.Key("nodes").Scroll([&] {
          // The wrapping column gives each row the fixed height of 44 that the list is told, which
          // keeps the two layouts comparable.
          for (int i = 0; i < 10000; i++) c.Column([&] { Row(c, i); }).Height(44);
        }).Grow();
     }
   })
      .Grow()
      .MinHeight(0);
}

// Bytes in use according to glibc's malloc statistics, so this builds only where mallinfo2 exists.
// Only the difference of two readings is used.
size_t HeapInUse() { return mallinfo2().uordblks; }

template <bool kList>
void BuildLayout(benchmark::State& state) {
  // Taken before the rig exists, so the difference covers all that the rig and its first frame
  // leave on the heap, caches included. The bytes per row are therefore the total spread over the
  // rows, not the size of a row's elements.
  size_t before = HeapInUse();
  Rig rig([](ui::Context& c) { Page(c, kList); });
  size_t after = HeapInUse();
  for (auto _ : state) {
    rig.engine.Invalidate();
    rig.engine.Frame();
  }
  state.counters["elements"] = double(rig.engine.Current().Count());
  state.counters["heap_bytes_per_row"] = double(after - before) / 10000;
}

template <bool kList>
void Paint(benchmark::State& state) {
  Rig rig([](ui::Context& c) { Page(c, kList); });
  for (auto _ : state) rig.Paint();
}

}  // namespace nodes

// Plain functions around the templates, so that each variant is registered and reported under a
// readable name.
void NodeList10kBuildLayout(benchmark::State& s) { nodes::BuildLayout<true>(s); }
void NodeList10kPaint(benchmark::State& s) { nodes::Paint<true>(s); }
void NodeScroll10kBuildLayout(benchmark::State& s) { nodes::BuildLayout<false>(s); }
void NodeScroll10kPaint(benchmark::State& s) { nodes::Paint<false>(s); }
BENCHMARK(NodeList10kBuildLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(NodeList10kPaint)->Unit(benchmark::kMillisecond);
// A fixed count, in place of letting the library repeat the benchmark until it has run for its
// minimum time.
BENCHMARK(NodeScroll10kBuildLayout)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(NodeScroll10kPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Offscreen layers: 24 rounded clipped cards and 12 dimmed groups, painted every frame ----

void ClippedGroupsPaint(benchmark::State& state) {
  // Six cards of 180 with gaps of 12 fit the 1,168 left inside the padding (1,140), and six lines
  // take 780 of the 808 in height. All 36 cards are thus in view and take part in every paint.
  Rig rig([](ui::Context& c) {
    c.Row([&] {
       for (int i = 0; i < 36; i++) {
         auto& card = c.Column([&] {
                         c.Box().Height(60).Background(ui::Color::Hex(0x3366FF));
                         c.Text("卡片 " + std::to_string(i)).Padding(8);
                       })
                          .Size(180, 120)
                          .Background(ui::Color::Hex(0xFFFFFF));
         // Cards 0 to 23 are clipped to rounded corners and 24 to 35 are drawn at half opacity,
         // which gives the 24 and 12 groups.
         if (i < 24) card.Radius(14).Clip();
         else card.Opacity(0.5f);
       }
     })
        .Wrap()
        .Gap(12)
        .Padding(16)
        .Grow();
  });
  // Read after the rig's own first paint, so layers allocated then are not counted. A result of 0
  // per frame means the timed paints got by without new layers.
  uint64_t from = rig.engine.LayerAllocations();
  for (auto _ : state) rig.Paint();
  state.counters["allocs_per_frame"] = double(rig.engine.LayerAllocations() - from) / double(state.iterations());
}
BENCHMARK(ClippedGroupsPaint)->Unit(benchmark::kMillisecond);

// ---- A real window with a post a second (offscreen): a minute of posts, idle and with a timer text ----

template <bool kTicking>
void MinuteOfPosts(benchmark::State& state) {
  ui::testing::EnsureApplication();
  // The view and the posts capture this by reference, so it has to be declared before the window
  // and outlive it.
  int second = 0;
  // Set field by field: a designated initializer leaves the title, theme and clock unnamed, which
  // -Wextra warns about.
  ui::WindowOptions options;
  options.width = kWidth;
  options.height = kHeight;
  ui::Window w([&](ui::Context& c) {
    c.Column([&] {
       c.Text("已连接 · 香港 01").FontSize(18);
       c.Text("00:" + std::string(second < 10 ? "0" : "") + std::to_string(second % 60)).Tabular();
       nodes::Page(c, true);
     })
        .Grow()
        .MinHeight(0);
  }, options);
  w.Show();
  // Long enough for the frame, the update request and the paint to come through.
  auto settle = [] {
    // Events are handled until the deadline even when the queue runs empty, because a paint may be
    // requested only after an earlier event was processed.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  // Waits for the first paint, at most 50 × 25 ms = 1.25 s, so that showing the window is not
  // counted as part of the minute.
  for (int i = 0; i < 50 && w.PaintedFrames() == 0; i++) settle();
  // One post that is not measured: any repaint it causes is over before the counters are first
  // read.
  w.Post([] {});
  settle();
  for (auto _ : state) {
    uint64_t frames = w.PaintedFrames();
    double pixels = w.PaintedPixels();
    for (int i = 0; i < 60; i++) {
      w.Post([&] {
        // In the idle variant the post changes nothing, so the frames counted there are what a
        // post costs by itself.
        if (kTicking) second++;
      });
      settle();
    }
    state.counters["frames_per_minute"] = double(w.PaintedFrames() - frames);
    // Pixels tell partial repaints from full ones: at scale 1 a full frame is 1200 × 840 =
    // 1,008,000 pixels, and sixty of them 60,480,000.
    state.counters["pixels_per_minute"] = w.PaintedPixels() - pixels;
  }
}
void IdleMinuteOfPosts(benchmark::State& s) { MinuteOfPosts<false>(s); }
void TickingMinuteOfPosts(benchmark::State& s) { MinuteOfPosts<true>(s); }
BENCHMARK(IdleMinuteOfPosts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TickingMinuteOfPosts)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Key lookups on a tree of 5,000 elements: the per-frame key index against the tree search ----

namespace lookups {

constexpr int kRows = 1000;  // five elements a row

// Each row is the row itself, two texts, a box and a button text: five elements, 5,000 for 1,000
// rows.
void Page(ui::Context& c) {
  c.Key("page").Scroll([&] {
    for (int i = 0; i < kRows; i++) {
      c.Key("row-" + std::to_string(i)).Row([&] {
        c.Text("节点 " + std::to_string(i));
        c.Box().Size(8, 8);
        c.Text("42 ms");
        c.Key("btn-" + std::to_string(i)).Text("连接");
      }).Height(30);
    }
  }).Grow();
}

// The page with its probes picked in advance, so that making keys and finding elements is not
// timed. The pointers belong to the tree of the rig's first frame; a benchmark using them must not
// run another Frame.
struct Page5k {
  Rig rig{[](ui::Context& c) { Page(c); }};
  std::vector<uint64_t> ids;  // keys spread over the tree, front to back
  std::vector<const ui::Element*> elements;
  Page5k() {
    // Every tenth row gives 100 ids, from btn-0 to btn-990.
    for (int i = 0; i < kRows; i += 10) ids.push_back(ui::detail::KeyId("btn-" + std::to_string(i)));
    for (uint64_t id : ids) elements.push_back(rig.engine.Find(id));
  }
  const ui::detail::Tree& Tree() const { return rig.engine.Current(); }
};

template <bool kIndex>
void Find(benchmark::State& state) {
  Page5k p;
  size_t i = 0;
  for (auto _ : state) {
    // Cycling through the probes mixes keys near the front with keys near the back. A tree search
    // would otherwise show only the cost of one position.
    uint64_t id = p.ids[i++ % p.ids.size()];
    benchmark::DoNotOptimize(kIndex ? p.Tree().Find(id) : ui::detail::FindLinear(p.Tree(), id));
  }
  state.counters["elements"] = double(p.Tree().Count());
}

template <bool kIndex>
void Occurrence(benchmark::State& state) {
  Page5k p;
  size_t i = 0;
  for (auto _ : state) {
    const ui::Element* e = p.elements[i++ % p.elements.size()];
    // DoNotOptimize keeps the result alive; a lookup whose value is unused could be dropped by the
    // optimizer.
    benchmark::DoNotOptimize(kIndex ? p.Tree().Occurrence(e) : ui::detail::OccurrenceLinear(p.Tree(), e));
  }
}

template <bool kIndex>
void LastRect(benchmark::State& state) {
  Page5k p;
  size_t i = 0;
  for (auto _ : state) {
    uint64_t id = p.ids[i++ % p.ids.size()];
    // The indexed side goes through the engine while the linear side is handed the engine's
    // current tree, so both answer for the same frame.
    benchmark::DoNotOptimize(kIndex ? p.rig.engine.LastRect(id) : ui::detail::LastRectLinear(p.Tree(), id));
  }
}

// What the index costs a frame: the same 5,000 elements added to a tree, with and without building
// the index (the first lookup builds it).
template <bool kIndex>
void TreeOf5k(benchmark::State& state) {
  ui::detail::Tree tree;
  std::vector<std::string> keys;
  // Formatted before the loop, so that building strings does not hide the cost of adding elements.
  for (int i = 0; i < kRows; i++) keys.push_back("btn-" + std::to_string(i));
  uint64_t probe = ui::detail::KeyId("btn-500");
  for (auto _ : state) {
    // Every iteration starts from an emptied tree; otherwise it would grow by 5,001 elements each
    // time.
    tree.Reset();
    tree.root = tree.New(ui::detail::Kind::Box, nullptr, "");
    for (int i = 0; i < kRows; i++) {
      ui::Element* row = tree.New(ui::detail::Kind::Box, tree.root, "");
      for (int k = 0; k < 3; k++) tree.New(ui::detail::Kind::Text, row, "");
      tree.New(ui::detail::Kind::Text, row, keys[size_t(i)]);
    }
    // One lookup is enough to have the index built, so the difference between the two variants is
    // the build plus a single Find.
    if (kIndex) benchmark::DoNotOptimize(tree.Find(probe));
  }
  state.counters["elements"] = double(tree.Count());
}

}  // namespace lookups

void Find5kIndex(benchmark::State& s) { lookups::Find<true>(s); }
void Find5kTreeSearch(benchmark::State& s) { lookups::Find<false>(s); }
void Occurrence5kIndex(benchmark::State& s) { lookups::Occurrence<true>(s); }
void Occurrence5kTreeSearch(benchmark::State& s) { lookups::Occurrence<false>(s); }
void LastRect5kIndex(benchmark::State& s) { lookups::LastRect<true>(s); }
void LastRect5kTreeSearch(benchmark::State& s) { lookups::LastRect<false>(s); }
void Tree5kWithoutIndex(benchmark::State& s) { lookups::TreeOf5k<false>(s); }
void Tree5kWithIndex(benchmark::State& s) { lookups::TreeOf5k<true>(s); }
// Without a unit the library reports nanoseconds, while the tree searches are shown in
// microseconds: mind the units when comparing the pairs.
BENCHMARK(Find5kIndex);
BENCHMARK(Find5kTreeSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(Occurrence5kIndex);
BENCHMARK(Occurrence5kTreeSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(LastRect5kIndex);
BENCHMARK(LastRect5kTreeSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(Tree5kWithoutIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(Tree5kWithIndex)->Unit(benchmark::kMicrosecond);
